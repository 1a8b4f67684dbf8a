// Reading a track's score file for the board; writing it back after Clear.
#include "frontend/scores.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "race/race_api.h"
#include "useful/file.h"
#include "useful/file_keep.h"
#include "useful/file_shown.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"

// Keeps a track's score file in memory as one block of bytes, hands out records from it and can
// clear part of it. ScoreFileOpen reads the file or starts an empty image, ScoreFileSelect picks
// the block and race type that the later calls use, and ScoreFileClose writes back only after a
// clear. Returned records point into the image and end with ScoreFileClose.
struct ScoreFile {
  char path[512];
  bool changed;
  bool damaged;  // the file there could not be read: kept aside before a write
  int block;
  int race_type;
  uint8_t bytes[SCORE_FILE_SIZE];
};

namespace {

ScoreRecord* RecordAt(ScoreFile* f, size_t offset) { return reinterpret_cast<ScoreRecord*>(f->bytes + offset); }

size_t BlockOffset(const ScoreFile* f) { return 8 + (size_t)f->block * SCORE_BLOCK_SIZE; }

// A stored record the board may show: valid, and its texts terminated.
const ScoreRecord* Shown(ScoreRecord* r) {
  if (!(r->flags & SCORE_LIVE)) return nullptr;
  // The bytes come from disk and may lack a terminator, so one is forced in place.
  r->driver_name[sizeof r->driver_name - 1] = 0;
  r->car_name[sizeof r->car_name - 1] = 0;
  return r;
}

void EmptyFile(ScoreFile* f) {
  memset(f->bytes, 0, sizeof f->bytes);
  int32_t head[2] = {SCORE_FILE_SIZE, SCORE_FILE_VERSION};
  memcpy(f->bytes, head, sizeof head);
}

}  // namespace

ScoreFile* ScoreFileOpen(const char* track) {
  if (!track || !RaceNameIsPlain(track, TRACKNAME_SIZE - 1)) return nullptr;
  ScoreFile* f = new ScoreFile{};
  char name[64];
  snprintf(name, sizeof name, "%s", track);
  size_t n = strlen(name);
  // Drops only a three-letter extension: "oval.trk" becomes "oval", while a shorter or longer one
  // stays.
  if (n > 4 && name[n - 4] == '.') name[n - 4] = 0;
  snprintf(f->path, sizeof f->path, "%s%s.sco", ResourceUserFolder(), name);
  EmptyFile(f);
  file_id id = FileOpenRead(f->path);
  if (id == FILEID_INVALID && FileIsInTheWay(f->path)) {
    f->damaged = true;
    LogReport("Score file %.*s is not a file: the board shows it empty", LOG_CLIP, FileShownPath(f->path).c_str());
  }
  if (id != FILEID_INVALID) {
    uint8_t* buf = new uint8_t[SCORE_FILE_SIZE];
    bool ok = FileSize(id) == SCORE_FILE_SIZE && FileReadUser(id, buf, SCORE_FILE_SIZE);
    FileClose(&id);
    int32_t head[2] = {0, 0};
    if (ok) memcpy(head, buf, sizeof head);
    if (ok && head[0] == SCORE_FILE_SIZE && head[1] == SCORE_FILE_VERSION)
      memcpy(f->bytes, buf, SCORE_FILE_SIZE);
    else {
      // The image stays empty, and the file on disk is left alone unless a clear asks for a write.
      f->damaged = true;
      LogReport("Score file %.*s is damaged: the board shows it empty", LOG_CLIP, FileShownPath(f->path).c_str());
    }
    delete[] buf;
  }
  return f;
}

void ScoreFileClose(ScoreFile* f) {
  if (!f) return;
  std::string bad;
  if (f->changed && f->damaged) {
    if (FileKeepBad(f->path, &bad)) {
      LogReport("The damaged score file is kept as %.*s", LOG_CLIP, FileShownPath(bad.c_str()).c_str());
    } else {
      LogReport("Can't keep the damaged score file %.*s: it is not written over", LOG_CLIP,
                FileShownPath(f->path).c_str());
      // Cancels the write, so a damaged file that could not be set aside is not overwritten.
      f->changed = false;
    }
  }
  if (f->changed && !FileSaveAtomic(f->path, f->bytes, sizeof f->bytes))
    LogReport("ERROR : Can't write %.*s", LOG_CLIP, FileShownPath(f->path).c_str());
  delete f;
}

void ScoreFileSelect(ScoreFile* f, int realism, int race_type, bool reversed) {
  if (!f) return;
  if (realism < 0 || realism > 2) realism = 0;
  if (race_type < 0 || race_type >= SCORE_RACE_TYPES) race_type = 0;
  // Blocks 0 to 2 are the forward realism levels and 3 to 5 the reversed ones.
  f->block = realism + (reversed ? 3 : 0);
  f->race_type = race_type;
}

const ScoreRecord* ScoreFileRace(ScoreFile* f, int n) {
  if (!f || n < 0 || n >= SCORE_SLOTS) return nullptr;
  // Slots are read from the end, so n = 0 is the last one. For race type 1, n = SCORE_SLOTS - 1
  // lies at 144 + 720 = 864 in the block.
  size_t off = BlockOffset(f) + 144 + (size_t)f->race_type * 720 + (size_t)(SCORE_SLOTS - 1 - n) * 72;
  return Shown(RecordAt(f, off));
}

const ScoreRecord* ScoreFileBestLap(ScoreFile* f) { return f ? Shown(RecordAt(f, BlockOffset(f) + 72)) : nullptr; }

const ScoreRecord* ScoreFileMaxSpeed(ScoreFile* f) { return f ? Shown(RecordAt(f, BlockOffset(f))) : nullptr; }

void ScoreFileClearBlock(ScoreFile* f) {
  if (!f) return;
  memset(f->bytes + BlockOffset(f), 0, SCORE_BLOCK_SIZE);
  f->changed = true;
}
