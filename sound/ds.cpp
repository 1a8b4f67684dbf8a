#include "sound/ds.h"

#include <cmath>

#include "platform/audio.h"
#include "useful/log.h"

const char* DSErrorName(int r) {
  switch (r) {
    case DSERR_ALLOCATED: return "DSERR_ALLOCATED";
    case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
    case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
    case DSERR_INVALIDCALL: return "DSERR_INVALIDCALL";
    case DSERR_GENERIC: return "DSERR_GENERIC";
    case DSERR_PRIOLEVELNEEDED: return "DSERR_PRIOLEVELNEEDED";
    case DSERR_OUTOFMEMORY: return "DSERR_OUTOFMEMORY";
    case DSERR_BADFORMAT: return "DSERR_BADFORMAT";
    case DSERR_UNSUPPORTED: return "DSERR_UNSUPPORTED";
    case DSERR_NODRIVER: return "DSERR_NODRIVER";
    case DSERR_ALREADYINITIALIZED: return "DSERR_ALREADYINITIALIZED";
    case DSERR_NOAGGREGATION: return "DSERR_NOAGGREGATION";
    case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
    case DSERR_OTHERAPPHASPRIO: return "DSERR_OTHERAPPHASPRIO";
    case DSERR_UNINITIALIZED: return "DSERR_UNINITIALIZED";
  }
  return "<unknown>";
}

int DSFromAudio(int a) {
  switch (a) {
    case AUDIO_OK: return DS_OK;
    case AUDIO_NODRIVER: return DSERR_NODRIVER;
    case AUDIO_BADFORMAT: return DSERR_BADFORMAT;
    case AUDIO_ALLOCATED: return DSERR_ALLOCATED;
    case AUDIO_UNSUPPORTED: return DSERR_UNSUPPORTED;
    case AUDIO_INVALIDCALL: return DSERR_INVALIDCALL;
    case AUDIO_GENERIC: return DSERR_GENERIC;
  }
  return -1;
}

namespace {

struct VolumeTable {
  int mb[101];  // entry i for amplitude i / 100
  VolumeTable() {
    static const int low[6] = {-10000, -9643, -8058, -7643, -6321, -5058};
    mb[0] = -10000;
    for (int i = 1; i <= 6; i++) mb[i] = low[i - 1];
    for (int i = 7; i <= 100; i++) mb[i] = int(1000.0 * std::log2(double(i) / 100.0));
  }
};

const VolumeTable& Table() {
  static const VolumeTable t;
  return t;
}

}  // namespace

int DSVolumeToMb(float x) {
  if (!(x >= 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  int k = int(x * 100.0f);
  if (k == 0) return -10000;
  if (!(k <= 100)) LogAssert(__LINE__, __FILE__, "idx < N");
  return Table().mb[k];
}

int DSPanToMb(float p) {
  int mb = DSVolumeToMb(1.0f - std::fabs(p));
  if (!(p < 0.0f)) mb = -mb;
  if (mb < -10000) mb = -10000;
  if (mb > 10000) mb = 10000;
  return mb;
}

int DSFrequencyHz(uint32_t rate, float r) {
  double hz = double(rate) * double(r);
  if (!(hz >= 100.0)) return 100;
  if (hz > 100000.0) return 100000;
  return int(hz);
}
