// The notice over every screen: a white-framed black box with one line of
// text, low on the page (below the connection screen's tabs, list and
// buttons, and the results' tables), until its time is up. The time runs from
// the first frame it is drawn on, so a screen slow to open (the connection
// screen after a lost race) does not use it up.
#include <cstdio>
#include <mutex>

#include "graphics/graphics_api.h"
#include "ui/ui_api.h"
#include "useful/timer.h"

namespace {
std::mutex g_notice_lock;
char g_text[128];
uint32_t g_ms = 0;
uint32_t g_until = 0;
bool g_on = false;
bool g_drawn = false;  // g_until runs from the first drawing
constexpr int kStyle = 14;
}  // namespace

void UINoticeShow(const char* text, int ms) {
  std::lock_guard<std::mutex> g(g_notice_lock);
  snprintf(g_text, sizeof g_text, "%s", text ? text : "");
  g_ms = (uint32_t)(ms > 0 ? ms : 0);
  g_drawn = false;
  g_on = ms > 0 && g_text[0];
}

bool UINoticeShown() {
  std::lock_guard<std::mutex> g(g_notice_lock);
  if (g_on && g_drawn && (int32_t)(TimerGetMs() - g_until) >= 0) g_on = false;
  return g_on;
}

void UINoticeDraw() {
  char text[sizeof g_text];
  {
    std::lock_guard<std::mutex> g(g_notice_lock);
    if (!g_on || !gx_page) return;
    if (!g_drawn) g_until = TimerGetMs() + g_ms;
    g_drawn = true;
    snprintf(text, sizeof text, "%s", g_text);
  }
  int w = gx_page->wid, h = gx_page->hit;
  int half = (UITextWidth(kStyle, text) + 40) / 2;
  if (half < 200) half = 200;
  if (half > w / 2 - 4) half = w / 2 - 4;
  int y = h * 17 / 20;
  gxFillRect(w / 2 - half, y - 20, w / 2 + half, y + 20, GX_WHITE);
  gxFillRect(w / 2 - half + 3, y - 17, w / 2 + half - 3, y + 17, GX_BLACK);
  UIDrawText(kStyle, w / 2, y + 4, text, 0);
}
