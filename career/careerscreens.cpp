// The career's result screens.
#include "career/careerscreens.h"

#include <cstdio>
#include <cstring>

#include "career/career.h"
#include "career/careerpanels.h"
#include "career/careerrun.h"
#include "graphics/graphics_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/localtime.h"
#include "useful/log.h"
#include "useful/timer.h"

namespace {

// Runs the career's result dialogs: standings, champion screen, certificate and prize cheque.
// CareerResults stores the place it was given in g_screens, and the champion callbacks read it
// later to choose which prize the cheque shows. Standings, level and prizes are read from the
// career state when each screen runs, so that state must be up to date before a screen opens.
// PrizeCheque takes its amount from PrizeChequeAmount, which needs the career's event to be 1 or
// more.
constexpr uint32_t kChampionTimeoutMs = 10000;

struct ScreensState {
  int place = -1;  // as last handed to CareerResults
  // Set when the champion screen opens; ChampionIdle measures the timeout from it.
  uint32_t champion_start = 0;
};
ScreensState g_screens;

// Holds a text style from construction to destruction, so a table has to outlive the dialog that
// draws it.
class StandingsTable : public Control {
 public:
  StandingsTable() : style_(CareerStyle("euro10.fnt", 33)) {}
  ~StandingsTable() override { UIFreeStyle(style_); }
  // Watches the whole career info, so a change in the standings repaints the table through Notify.
  void Open() override { AddNotify(0, &CareerGetInfo(), CAREER_INFO_SIZE); }
  void Notify(int, void*) override { Redraw(); }
  void Draw(Canvas*) override {
    static XlatString rank("Career:Standings:Rank"), driver("Career:Standings:Driver"),
        points("Career:Standings:Points"), abbr("Career:Standings:PointsAbbreviated");
    UIDrawText(style_, x + 45, y + 35, rank.Text(), 1);
    UIDrawText(style_, x + 95, y + 35, driver.Text(), 1);
    UIDrawText(style_, x + 340, y + 35, points.Text(), 1);
    const CareerInfo& c = CareerGetInfo();
    int last_rank = -1;
    // Rows come out in place order without sorting: for each place the drivers are searched for a
    // match. Place 2 is drawn at y + 95 with the number 3.
    for (int place = 0; place < CAREER_DRIVERS; ++place) {
      int row = y + 55 + 20 * place;
      for (int d = 0; d < CAREER_DRIVERS; ++d) {
        if (c.standings[d].place != place) continue;
        char text[64];
        // last_rank starts at -1, which no rank equals, so the first match gets its number; a
        // second driver found with the same place gets none.
        if (place + 1 != last_rank) {
          snprintf(text, sizeof text, "%d", place + 1);
          UIDrawText(style_, x + 45, row, text, 0);
          last_rank = place + 1;
        }
        UIDrawText(style_, x + 95, row, CareerDriverName(d), d == CAREER_PLAYER ? 2 : 0);
        snprintf(text, sizeof text, "%d %s", c.standings[d].points, abbr.Text());
        UIDrawText(style_, x + 340, row, text, 0);
      }
    }
  }

 private:
  int style_;
};

// The race cheque opens over the table, and returning true then lets the table close.
bool BackWithCheque(int) {
  PrizeCheque(-1);
  return true;
}

bool ChampionClose(int) {
  PrizeCheque(g_screens.place);
  return true;
}

// Runs while the champion screen is up. No key callback runs on a timeout, so this shows the
// season cheque itself and supplies the dialog's result. The difference is unsigned and stays
// right when the millisecond clock wraps. At exactly 10000 ms the screen still stays; at 10001 it
// closes.
bool ChampionIdle(int* result) {
  if (CareerNowMs() - g_screens.champion_start <= kChampionTimeoutMs) return false;
  PrizeCheque(g_screens.place);
  *result = UI_RESULT_OK;
  return true;
}

int Run(UIDialog* d, int w, int h) { return UIRunDialog(d, w, h, UI_CENTRE, UI_CENTRE, UI_3D_NONE); }

}  // namespace

void CareerResults(int place) {
  g_screens.place = place;
  static XlatString race("Career:PostSeason:Title:RaceResults"), season("Career:PostSeason:Title:SeasonResults"),
      back("UI:Back");
  // The items hold the addresses of bar and table, so both must live until Run returns.
  CareerStatusBar bar;
  StandingsTable table;
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, UIData(BackWithCheque), 6),
      UIItem(ITEM_CONTROL, 0, 50, 120, 520, 290, {}, 0, UIData((void*)&table)),
      UIItem(),
  };
  UIDialog d{place < 0 ? race.Text() : season.Text(), "calendar.stp", UI_RESULT_OK, items, nullptr, "career_results"};
  Run(&d, gx_screen_wid, gx_screen_hit);
  // Place 0 is the title; the champion screen opens only once the table has closed.
  if (place == 0) CareerChampion();
}

void CareerRanking() {
  static XlatString title("Career:Ranking:Title"), back("UI:Back");
  CareerStatusBar bar;
  StandingsTable table;
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, UIData((void*)&bar)),
      UIItem(ITEM_CONTROL, 0, 50, 120, 520, 290, {}, 0, UIData((void*)&table)),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(),
  };
  UIDialog d{title.Text(), "calendar.stp", UI_RESULT_OK, items, nullptr, "career_ranking"};
  Run(&d, gx_screen_wid, gx_screen_hit);
}

void CareerChampion() {
  g_screens.champion_start = CareerNowMs();
  int style = CareerStyle("engr.fnt", 12);
  int h = UITextHeight(style, "HI");
  // Splits what two text lines leave of a 61-pixel band into three equal gaps. With h = 14, c is
  // 11: the lines start at 377 and 402, and 11 pixels remain below the second.
  int c = (61 - 2 * h) / 3;
  UIItem items[] = {
      UIItem(ITEM_LABEL, 0, 145, 366 + c, 0, 0, CareerClassName(CareerGetInfo().level), 0, {}, style),
      UIItem(ITEM_LABEL, 0, 145, 366 + 2 * c + h, 0, 0, "Champion", 0, {}, style),
      UIItem(ITEM_KEY, UI_RESULT_BACK, UI_KEY_ESCAPE, 0, 0, 0, {}, 0, UIData(ChampionClose)),
      UIItem(ITEM_KEY, UI_RESULT_OK, UI_KEY_SPACE, 0, 0, 0, {}, 0, UIData(ChampionClose)),
      UIItem(ITEM_KEY, UI_RESULT_OK, UI_KEY_ENTER, 0, 0, 0, {}, 0, UIData(ChampionClose)),
      UIItem(),
  };
  UIDialog d{"", "seaswin.stp", UI_RESULT_OK, items, ChampionIdle, "season_champion"};
  Run(&d, gx_screen_wid, gx_screen_hit);
  UIFreeStyle(style);
}

// The class name is read from the current level, so a promotion must be in the career state before
// this is called.
void CareerCertificate() {
  static XlatString congrats("Career:Advancement:Congratulations"), advanced("Career:Advancement:YouHaveAdvancedTo");
  int big = CareerStyle("lcallig.fnt", UI_STYLE_CENTRE | UI_STYLE_TOP);
  int small = CareerStyle("slcallig.fnt", UI_STYLE_CENTRE | UI_STYLE_TOP);
  UIItem items[] = {
      UIItem(ITEM_LABEL, 0, 160, 62, 0, 0, congrats.Text(), 0, {}, big),
      UIItem(ITEM_LABEL, 0, 160, 124, 0, 0, advanced.Text(), 0, {}, small),
      UIItem(ITEM_LABEL, 0, 160, 155, 0, 0, CareerClassName(CareerGetInfo().level), 0, {}, small),
      UIItem(ITEM_KEY, UI_RESULT_BACK, UI_KEY_ESCAPE),
      UIItem(ITEM_KEY, UI_RESULT_OK, UI_KEY_ENTER),
      UIItem(),
  };
  UIDialog d{"", "seascert.stp", UI_RESULT_OK, items, nullptr, "season_certificate"};
  Run(&d, 320, 249);
  UIFreeStyle(small);
  UIFreeStyle(big);
}

// The text is scanned before snprintf may use it as a format. "Place %d, 100%%" with n = 3 gives
// "Place 3, 100%", while "%d of %d" or "%5d" is copied unchanged. Output longer than size is cut.
void CareerFormatMemo(char* out, size_t size, const char* format, int n) {
  // Exactly one %d (or %i), any number of %%: filled; anything else as it stands.
  int ints = 0;
  bool other = false;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
    } else if (p[1] == 'd' || p[1] == 'i') {
      ++ints;
      ++p;
    } else {
      // Also reached by a lone % at the end, where p[1] is the terminator.
      other = true;
    }
  }
  if (ints == 1 && !other) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(out, size, format, n);
#pragma GCC diagnostic pop
  } else {
    snprintf(out, size, "%s", format);
  }
}

// The last race is at event - 1, and results there count from 1. With event 3 and a result of 2,
// the race prize is events[2].prize[1]. No season, a place beyond the drivers or a result outside
// 1 to 8 gives 0.
int PrizeChequeAmount(int place) {
  const CareerInfo& c = CareerGetInfo();
  const SeasonInfo* s = CareerGetSeason();
  int e = c.event;
  if (e - 1 < 0) LogPanic("event < 0");
  if (!s) return 0;
  int p = c.standings[CAREER_PLAYER].results[e - 1];
  if (place >= 0) return place < CAREER_DRIVERS ? s->season_prize[place] : 0;
  return p >= 1 && p <= 8 && e - 1 < s->num_events ? s->events[e - 1].prize[p - 1] : 0;
}

void PrizeCheque(int place) {
  const CareerInfo& c = CareerGetInfo();
  // Asked for first, because that call checks the event number before the same index is used on
  // the next line.
  int amount = PrizeChequeAmount(place);
  int p = c.standings[CAREER_PLAYER].results[c.event - 1];
  if (amount <= 0) return;
  static XlatString race_memo("Career:Credits:RacePrize"), season_memo("Career:Credits:SeasonPrize"), ok("UI:Ok");
  char words[256], date[64] = {}, figures[64], memo[128], payee[16];
  snprintf(words, sizeof words, "%s", CareerMoneyWords(amount));
  LocalTime now{};
  TimeGetLocal(&now);
  LangFormatDate(date, sizeof date, now.day, now.month, now.year);
  snprintf(figures, sizeof figures, "%s", MoneyText(amount));
  // Memo numbers count from 1: a season place starts at 0 and gets + 1, while a race result
  // already starts at 1.
  if (place >= 0)
    CareerFormatMemo(memo, sizeof memo, season_memo.Text(), place + 1);
  else
    CareerFormatMemo(memo, sizeof memo, race_memo.Text(), p);
  // Fifteen characters and the terminator fill payee's 16 bytes; a longer name is cut.
  snprintf(payee, sizeof payee, "%.15s", c.name);
  int style = CareerStyle("cour14.fnt", 33);
  UIItem items[] = {
      UIItem(ITEM_LABEL, 0, 75, 87, 0, 0, (const char*)payee, 0, {}, style),
      UIItem(ITEM_LABEL, 0, 367, 64, 0, 0, (const char*)date, 0, {}, style),
      UIItem(ITEM_LABEL, 0, 55, 154, 0, 0, (const char*)memo, 0, {}, style),
      UIItem(ITEM_LABEL, 0, 427, 88, 0, 0, (const char*)figures, 0, {}, style),
      UIItem(ITEM_LABEL, 0, 37, 105, 0, 0, (const char*)words, 0, {}, style),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 375, 130, 0, 0, ok.Text(), 0, {}, 0),
      UIItem(ITEM_KEY, UI_RESULT_BACK, UI_KEY_ENTER),
      UIItem(),
  };
  UIDialog d{"", "credit.stp", UI_RESULT_BACK, items, nullptr, "career_credits"};
  Run(&d, 502, 187);
  UIFreeStyle(style);
}
