// Render features, the render-state cache and the transforms.
#include "graphics/mrfeature.h"

#include <cstring>

#include "graphics/d3dlayer.h"
#include "graphics/d3dlayer_local.h"
#include "graphics/light_local.h"
#include "graphics/mr_local.h"
#include "graphics/mrfeature_local.h"
#include "useful/log.h"

// Turns feature bits into render states and sends the device only what has changed. mrFeatureOn,
// mrFeatureOff and mrSetBlend note a setting in the top stack entry and carry it into
// mr_render_state; rsSetState makes that record current, and rsFlush compares it with rs_cache and
// sends the differences. mrFeaturePush and mrFeaturePop save and restore the settings round a
// piece of drawing. The xf functions at the end pass matrices straight on, with no cache.
mrRenderState mr_render_state;

namespace {

struct StackEntry {
  int32_t mask;
  int32_t blend;
};

StackEntry featureStack[MAX_STACK];
int stack_ptr = 0;
// These two are kept outside the render record, and mrFeatureIsOn answers from them.
bool flag_feature_2 = true;
bool flag_specular = false;

mrRenderState* rs_current = nullptr;
mrRenderState rs_cache;
// Set when rs_cache no longer tells what the device holds; it stays set until a flush with a
// current record.
bool rs_force = false;
int rs_sent = 0;

void Send(uint32_t state, uint32_t value) {
  ++rs_sent;
  dxSetRenderState(state, value);
}

void SendFloat(uint32_t state, float value) {
  // The device layer takes each value as a 32-bit integer, so the float goes over as its bit
  // pattern, not converted to a whole number.
  uint32_t bits;
  memcpy(&bits, &value, 4);
  Send(state, bits);
}

// Switches one feature to `on` (it is known to be in the other state).
void Switch(int bit, bool on) {
  mrRenderState& r = mr_render_state;
  uint8_t v = on ? 1 : 0;
  switch (bit) {
    case MR_LIGHTING:
      // The field is written before rsSetState, here and in the cases below, because a forced
      // rsSetState fills the cache with the opposite of what the record holds at that moment.
      r.lighting = v;
      rsSetState(&r);
      lightEnable(on);
      break;
    case MR_FEATURE_2:
      flag_feature_2 = on;
      break;
    case MR_SPECULAR:
      r.specular = v;
      flag_specular = on;
      rsSetState(&r);
      lightSetSpecular(on);
      break;
    // Has no state behind it: mrFeatureIsOn reports it off whatever the mask says, so turning it
    // on lands here each time and changes nothing.
    case MR_FEATURE_8:
      break;
    case MR_FILTER:
      r.filter = v;
      rsSetState(&r);
      break;
    case MR_MIPMAP:
      r.mipmap = v;
      rsSetState(&r);
      break;
    case MR_FOG:
      r.fog = v;
      rsSetState(&r);
      lightSetFog(on);
      break;
    case MR_ZTEST:
      r.z_test = v;
      rsSetState(&r);
      break;
    case MR_ZWRITE:
      r.z_write = v;
      rsSetState(&r);
      break;
    case MR_MIRROR:
      r.mirror = v;
      rsSetState(&r);
      break;
    case MR_WRAP_U:
      r.wrap_u = v;
      rsSetState(&r);
      break;
    case MR_WRAP_V:
      r.wrap_v = v;
      rsSetState(&r);
      break;
    default:
      LogPanic("unknown feature");
  }
}

bool KnownBit(int bit) {
  switch (bit) {
    case MR_LIGHTING:
    case MR_FEATURE_2:
    case MR_SPECULAR:
    case MR_FEATURE_8:
    case MR_FILTER:
    case MR_MIPMAP:
    case MR_FOG:
    case MR_ZTEST:
    case MR_ZWRITE:
    case MR_MIRROR:
    case MR_WRAP_U:
    case MR_WRAP_V:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool mrFeatureIsOn(int bit) {
  const mrRenderState& r = mr_render_state;
  switch (bit) {
    case MR_LIGHTING:
      return r.lighting != 0;
    case MR_FEATURE_2:
      return flag_feature_2;
    case MR_SPECULAR:
      return flag_specular;
    case MR_FEATURE_8:
      return false;
    case MR_FILTER:
      return r.filter != 0;
    case MR_MIPMAP:
      return r.mipmap != 0;
    case MR_FOG:
      return r.fog != 0;
    case MR_ZTEST:
      return r.z_test != 0;
    case MR_ZWRITE:
      return r.z_write != 0;
    case MR_MIRROR:
      return r.mirror != 0;
    case MR_WRAP_U:
      return r.wrap_u != 0;
    case MR_WRAP_V:
      return r.wrap_v != 0;
    default:
      LogPanic("unknown feature");
  }
}

void mrFeatureOn(int bit) {
  ASSERT(mr_ok());
  if (!KnownBit(bit)) LogPanic("unknown feature");
  featureStack[stack_ptr].mask |= bit;
  // Asks the live state, not the mask, so a feature that is already on causes no further work. The
  // mask above is updated either way, since mrFeaturePop restores from it.
  if (!mrFeatureIsOn(bit)) Switch(bit, true);
}

void mrFeatureOff(int bit) {
  ASSERT(mr_ok());
  if (!KnownBit(bit)) LogPanic("unknown feature");
  featureStack[stack_ptr].mask &= ~bit;
  if (mrFeatureIsOn(bit)) Switch(bit, false);
}

void mrSetBlend(int mode) {
  // The fallback comes before the stack entry is written, so the stack records the mode in use and
  // a pop brings back that one.
  if (mr_driver_caps.blend_level < 2) mode = MR_BLEND_NORMAL;
  featureStack[stack_ptr].blend = mode;
  switch (mode) {
    case MR_BLEND_NORMAL:
      mr_render_state.blend = 0;
      break;
    case MR_BLEND_ADD:
      mr_render_state.blend = 1;
      break;
    case MR_BLEND_MULTIPLY:
      mr_render_state.blend = 2;
      break;
    default:
      LogPanic("unknown blend mode");
  }
  rsSetState(&mr_render_state);
}

void mrFeaturePush() {
  // clang-format off
  ASSERT(stack_ptr < MAX_STACK-1);
  // clang-format on
  ASSERT(stack_ptr >= 0);
  // The new entry starts as a copy, so pushing changes no state. Entry 0 is the base, which leaves
  // room for MAX_STACK - 1 nested pushes.
  stack_ptr++;
  featureStack[stack_ptr] = featureStack[stack_ptr - 1];
}

void mrFeaturePop() {
  ASSERT(stack_ptr > 0);
  ASSERT(stack_ptr < MAX_STACK);
  int mask = featureStack[stack_ptr - 1].mask;
  // Step down first, so the calls below write to the entry being restored and leave its mask as it
  // was, and the blend is read from it too.
  stack_ptr--;
  // Each bit goes through mrFeatureOn or mrFeatureOff, which skip those already right. Bit 8 is
  // not in the list, so it is restored in the mask only.
  static const int order[] = {1, 2, 4, 16, 32, 64, 128, 256, 1024, 2048, 512};
  for (int bit : order) {
    if (mask & bit)
      mrFeatureOn(bit);
    else
      mrFeatureOff(bit);
  }
  mrSetBlend(featureStack[stack_ptr].blend);
}

void featureStackReset() {
  stack_ptr = 0;
  // 0xD93 is 1 + 2 + 16 + 128 + 256 + 1024 + 2048. It must match what rsDefaults and
  // flag_feature_2 turn on, or a pop back to this entry would switch features nobody had touched.
  featureStack[0].mask = 0xD93;
  featureStack[0].blend = MR_BLEND_NORMAL;
  flag_feature_2 = true;
  flag_specular = false;
}

void featureStackCheckEmpty() { ASSERT(stack_ptr == 0); }
int featureStackDepth() { return stack_ptr; }
int featureStackMask() { return featureStack[stack_ptr].mask; }
int featureStackBlend() { return featureStack[stack_ptr].blend; }

void rsDefaults(mrRenderState* rec) {
  memset(rec, 0, sizeof *rec);
  rec->lighting = 1;
  rec->fog = 0;
  rec->fog_color = 0x8C8C8C;
  rec->z_test = 1;
  rec->z_write = 1;
  rec->perspective = 1;
  rec->filter = 1;
  rec->specular = 0;
  rec->antialias = 0;
  rec->alpha_blend = 0;
  rec->blend = 0;
  rec->mirror = 0;
  rec->mipmap = 0;
  rec->wrap_u = 1;
  rec->wrap_v = 1;
}

// Sends a fixed set of states past the cache, then marks the cache as worthless and drops the
// current record. Until rsSetState is called again, rsFlush does nothing.
void rsApplyDefaults() {
  Send(41, 1);  // colour keys
  Send(8, 3);   // solid fill
  Send(19, 5);
  Send(20, 6);
  Send(7, 1);
  Send(23, 4);  // less or equal
  Send(3, 1);
  Send(5, 0);
  Send(6, 0);
  Send(15, 0);
  Send(25, 6);  // not equal
  Send(24, 0);
  rs_force = true;
  rs_current = nullptr;
}

void rsSetState(mrRenderState* rec) {
  rs_current = rec;
  if (rs_force) {
    mrRenderState& c = rs_cache;
    // Each cached field is made to differ from the record, so the next flush sends all of them.
    // While rs_force is set this is redone on every call; otherwise a field flipped before the
    // first flush would match its own inverse and never be sent.
    c.lighting = !rec->lighting;
    c.fog = !rec->fog;
    c.z_test = !rec->z_test;
    c.z_write = !rec->z_write;
    c.perspective = !rec->perspective;
    c.filter = !rec->filter;
    c.specular = !rec->specular;
    c.antialias = !rec->antialias;
    c.alpha_blend = !rec->alpha_blend;
    c.mirror = !rec->mirror;
    c.mipmap = !rec->mipmap;
    c.wrap_u = !rec->wrap_u;
    c.wrap_v = !rec->wrap_v;
    c.blend = -1;
    // A new device starts from its own fog colour: send ours again.
    c.fog_color = ~rec->fog_color;
  }
}

void rsFlush() {
  mrRenderState* r = rs_current;
  if (!r) return;
  mrRenderState& c = rs_cache;
  int before = rs_sent;
  if (r->lighting != c.lighting) {
    Send(9, r->lighting ? 2 : 1);
    Send(21, r->lighting ? 2 : 1);
  }
  if (r->mirror != c.mirror) Send(22, r->mirror ? 2 : 3);
  if (r->z_test != c.z_test) Send(7, r->z_test);
  if (r->z_write != c.z_write) Send(14, r->z_write);
  if (r->perspective != c.perspective) Send(4, r->perspective);
  if (r->filter != c.filter || r->mipmap != c.mipmap) {
    // States 18 and 17 depend on both fields together, so a change in either one sends the pair
    // again. State 46 is sent only when mipmap is on.
    if (r->filter && r->mipmap) {
      Send(18, 4);
      Send(17, 2);
      SendFloat(46, 0.05f);
    } else if (r->filter) {
      Send(18, 2);
      Send(17, 2);
    } else if (r->mipmap) {
      Send(18, 3);
      Send(17, 1);
      SendFloat(46, 0.05f);
    } else {
      Send(18, 1);
      Send(17, 1);
    }
    Send(26, r->filter);
  }
  if (r->specular != c.specular) Send(29, r->specular);
  if (r->antialias != c.antialias) Send(2, r->antialias);
  bool alpha_changed = false;
  if (r->alpha_blend != c.alpha_blend) {
    Send(27, r->alpha_blend);
    Send(15, r->alpha_blend);
    alpha_changed = true;
  }
  if (r->blend != c.blend) {
    switch (r->blend) {
      case 0:
        Send(19, 5);
        Send(20, 6);
        break;
      case 1:
        Send(19, 5);
        Send(20, 2);
        break;
      case 2:
        Send(19, 9);
        Send(20, 1);
        break;
      default:
        LogPanic("unknown alpha blend mode");
    }
  }
  // Fog is held off while alpha blending is on, so a change of alpha has to send it again even if
  // the fog field is the same. With fog on, alpha going from 0 to 1 sends 0 here, and going back
  // sends 1.
  if (r->fog != c.fog || (r->fog && alpha_changed)) Send(28, r->fog && !r->alpha_blend);
  if (r->fog_color != c.fog_color) Send(34, r->fog_color);
  if (r->wrap_u != c.wrap_u || r->wrap_v != c.wrap_v) {
    if (r->wrap_u && r->wrap_v) {
      Send(3, 1);
      Send(5, 0);
      Send(6, 0);
    } else if (r->wrap_u) {
      Send(3, 1);
      Send(5, 0);
      Send(6, 0);
      // When only one axis wraps, states 44 and 45 set u and v apart, 1 for the axis that wraps
      // and 3 for the other.
      Send(44, 1);
      Send(45, 3);
    } else if (r->wrap_v) {
      Send(3, 1);
      Send(5, 0);
      Send(6, 0);
      Send(44, 3);
      Send(45, 1);
    } else {
      Send(3, 3);
      Send(5, 0);
      Send(6, 0);
      Send(44, 3);
      Send(45, 3);
    }
  }
  rs_force = false;
  // Every difference found above sends at least one state, so an unchanged count means the cache
  // already agrees and needs no copy.
  if (rs_sent != before) c = *r;
}

// A running total that is never reset; compare two readings to count the sends between them.
int rsSendCount() { return rs_sent; }

// 2 is neither of the values 0 and 1, so the next flush sends the alpha states again, and the fog
// state too if fog is on.
void rsForgetAlpha() { rs_cache.alpha_blend = 2; }

namespace {
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

void xfSetWorld(const float* m) { dxSetTransform(1, m); }
void xfSetView(const float* m) { dxSetTransform(2, m); }
void xfSetProjection(const float* m) { dxSetTransform(3, m); }
// Sends identity for all three transforms, so no matrix from an earlier mode is left in use.
void xfResetAll() {
  xfSetView(kIdentity);
  xfSetWorld(kIdentity);
  xfSetProjection(kIdentity);
}
