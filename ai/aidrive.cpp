// The AI driving controller: per-tick geometry, the target point, the
// driving state that sets the pedals and the steering, the reactions to
// neighbours and the lap-time schedule. Metres, m/s, seconds; thresholds in
// whole mph and inches or feet.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar.h"
#include "ai/aicar_local.h"
#include "ai/iline_local.h"
#include "ai/prox.h"
#include "physics/physics_api.h"

using namespace pv;

namespace {

float Clamp(float v, float a, float b) { return v < a ? a : v > b ? b : v; }
float Sign(float v) { return v > 0 ? 1.0f : -1.0f; }
ILVec V(float x, float z) { return ILVec{x, z}; }

// Point, unit tangent and width of a line at a place.
void LineAt(const ILine& l, ILPos p, ILVec* pt, ILVec* tan) {
  *pt = ILSegHermite(l.Segments(), p.seg, p.f);
  *tan = ILSegTangent(l.Segments(), p.seg, p.f);
}

// Firm ground (road, verge, kerb) under a point; no ground counts as loose.
bool FirmGround(ILVec p) {
  Point3D at, n;
  int surface = 0;
  return TerrainGetGround(p.x, p.z, &at, &n, &surface) && !SurfaceIsLoose(surface);
}

// The side point a finished car at `from` heads for: `offset` along `side`
// from `base` on the timing line, pulled in towards the line (and past it
// in a tight bend) until the ground there and a car's width either side of
// the way to it is firm, so that on a narrow stretch the car keeps to the
// road's edge instead of the gravel beyond it. None found: the racing
// line's point `fallback`.
ILVec FinishSidePoint(ILVec from, ILVec base, ILVec side, float offset, ILVec fallback) {
  constexpr float kStep = 0.5f;    // m
  constexpr float kMargin = 1.5f;  // m either side of the way that must be firm too
  auto clear = [&](ILVec p) {
    if (!FirmGround(p) || !FirmGround(V(p.x + side.x * kMargin, p.z + side.z * kMargin))) return false;
    float dx = p.x - from.x, dz = p.z - from.z, d = sqrtf(dx * dx + dz * dz);
    if (d < 1.0f) return true;
    ILVec n = V(-dz / d * kMargin, dx / d * kMargin);
    for (int k = 1; k < 4; k++) {
      ILVec q = V(from.x + dx * (float)k / 4.0f, from.z + dz * (float)k / 4.0f);
      if (!FirmGround(q) || !FirmGround(V(q.x + n.x, q.z + n.z)) || !FirmGround(V(q.x - n.x, q.z - n.z))) return false;
    }
    return true;
  };
  const float most = offset > 0 ? offset : 0.0f;
  for (float o = offset; o >= -most; o -= kStep) {
    ILVec p = V(base.x + side.x * o, base.z + side.z * o);
    if (clear(p)) return p;
  }
  return fallback;
}

}  // namespace

AIPedals AISpeedPedals(float over, bool hot, bool hard, bool finished, float bias) {
  AIPedals p;
  if (finished) {
    float t = Clamp(1.0f - 0.225f * over, -1, 1);
    p.set = true;
    p.throttle = t < 0 ? 0.0f : t;
    p.brake = t < 0 ? -t : 0.0f;
  } else if (over > 8.889f || (hard && over > 0) || (hot && over > 2.222f)) {
    // A relaxed entry leaves 5 mph, not 20: the line brakes near the car's
    // own limit, so one that waits for 20 mph over reaches the bend too
    // fast to turn.
    p.set = true;
    p.label = AIL_MPH;
    if (over > 6.667f) {
      p.brake = 1.0f;
      p.throttle = bias;
    } else {
      p.brake = bias + 0.15f * over;
      p.throttle = bias - 0.15f * over;
    }
  } else if (hot) {
    p.label = AIL_ENTER_HOT;
  }
  return p;
}

float AICar::Interp(size_t off) const {
  ILPos p = line_->GetPosition();
  if (p.seg < 0) return 0;
  float a, b;
  memcpy(&a, reinterpret_cast<const unsigned char*>(&line_->Seg(p.seg)) + off, 4);
  memcpy(&b, reinterpret_cast<const unsigned char*>(&line_->Seg(line_->Next(p.seg))) + off, 4);
  return a + (b - a) * p.f;
}

void AICar::ComputeGeometry(float now) {
  geo.speed = len(velocity);
  geo.fwd = row(place, 2);
  geo.right = row(place, 0);
  // The referee updated its line of the car at the end of the car's last
  // step, at the place the car starts this one. A line that has not found
  // the car yet (a car that drives before the referee first looks, or one
  // it lost) is asked here.
  Deity* d = DeityCurrent();
  center_ = d ? d->CenterLine(car_number) : nullptr;
  if (!center_) {
    if (!own_center_) own_center_ = std::make_unique<TimingLine>(d && d->options.is_reversed != 0);
    center_ = own_center_.get();
    center_->Update(place.origin, car_number);
  } else if (ILineAccess::Searching(center_) || !center_->HasSegment()) {
    center_->Update(place.origin, car_number);
  }
  TimingLine& center = *center_;
  ILPos cp = center.GetPosition();
  if (cp.seg >= 0) {
    const ILSegRecord& a = center.Seg(cp.seg);
    const ILSegRecord& b = center.Seg(center.Next(cp.seg));
    geo.half_width = 0.5f * (a.width + (b.width - a.width) * cp.f);
  } else {
    geo.half_width = 10.0f;
  }
  geo.offset = center.LateralOffset();
  own_geo_.offset_change = ILineAccess::LateralChange(&center);
  float usable = (2.0f * geo.half_width - 1.905f) / 2.0f;
  own_geo_.norm_offset = usable > 0.1f ? geo.offset / usable : 0.0f;
  ILVec dir;
  float ahead = geo.speed * 0.7f;
  geo.ahead = ILineAccess::PointAhead(&center, ahead > 25.0f ? ahead : 25.0f, &dir);
  float dl = sqrtf(dir.x * dir.x + dir.z * dir.z);
  ILVec t = dl > 1e-4f ? V(dir.x / dl, dir.z / dl) : V(geo.fwd.x, geo.fwd.z);
  geo.normal = V(t.z, -t.x);
  own_geo_.finish_vel = V(t.x * 26.667f, t.z * 26.667f);
  geo.side_vec = V(geo.normal.x * (geo.half_width - 5.0f), geo.normal.z * (geo.half_width - 5.0f));
  // Offset from its own racing line.
  ILPos lp = line_->GetPosition();
  if (lp.seg >= 0) {
    ILVec p, tn;
    LineAt(*line_, lp, &p, &tn);
    own_geo_.line_offset = (place.origin.x - p.x) * tn.z - (place.origin.z - p.z) * tn.x;
  }
  if (race_state == CAR_RACE_FINISHED && !finished_) {
    finished_ = true;
    finish_time_ = now;
    finish_side_ = geo.offset > 0 ? 1.0f : -1.0f;
  }
}

void AICar::TargetPoint(float now) {
  ILPos p = line_->GetPosition();
  float f = 0.5f;
  if (p.seg >= 0) {
    const AISegNote& a = seg_[(size_t)p.seg];
    const AISegNote& b = seg_[(size_t)line_->Next(p.seg)];
    f = a.look_factor + (b.look_factor - a.look_factor) * p.f;
  }
  float dist = f * geo.speed;
  target_ = ILineAccess::PointAhead(line_, dist > 20.0f ? dist : 20.0f, &target_vel_);
  bool blending = now - blend_start_ < 12.0f;
  if (!finished_ && !blending) {
    if (now - start_time_ >= merge_time_) {
      float k = (1.0f - 0.2f * slowdown_) * rec_.speed_factor;
      target_vel_ = V(target_vel_.x * k, target_vel_.z * k);
    } else {
      Label(AIL_BEGIN);
      float q = merge_time_ > 0 ? (now - start_time_) / merge_time_ : 1.0f;
      q *= q;
      ILVec s = V(geo.ahead.x + geo.normal.x * start_offset_, geo.ahead.z + geo.normal.z * start_offset_);
      target_ = V(s.x * (1 - q) + target_.x * q, s.z * (1 - q) + target_.z * q);
    }
  } else {
    Label(AIL_FOUROFF);
    float w = finished_ ? Clamp((now - finish_time_) / 30.0f, 0, 1) : Clamp(1.0f - (now - blend_start_) / 12.0f, 0, 1);
    float side_sign = finished_ ? finish_side_ : blend_side_;
    float line_speed = sqrtf(target_vel_.x * target_vel_.x + target_vel_.z * target_vel_.z);
    target_vel_ =
        V((1 - w) * target_vel_.x + w * own_geo_.finish_vel.x, (1 - w) * target_vel_.z + w * own_geo_.finish_vel.z);
    // Back onto the track, or round the bends after the finish, no faster
    // than the line goes there: the finish speed is more than many bends take.
    float blended = sqrtf(target_vel_.x * target_vel_.x + target_vel_.z * target_vel_.z);
    // A finished car keeps to the side of the road, a tighter way round
    // than the line's: it takes the bends a little slower still.
    if (finished_) line_speed *= 0.85f;
    if (blended > line_speed && blended > 0.01f)
      target_vel_ = V(target_vel_.x * line_speed / blended, target_vel_.z * line_speed / blended);
    // A car with every wheel on loose ground crawls: it heads back for the
    // road a short way ahead rather than along the verge.
    ILVec base = geo.ahead;
    if (!finished_ && center_ && AllWheelsLoose()) {
      float d = geo.speed * 0.7f;
      base = ILineAccess::PointAhead(center_, d > 10.0f ? d : 10.0f);
    }
    ILVec s;
    if (finished_) {
      // Towards the side of the road, on the road.
      ILVec from = V(place.origin.x, place.origin.z);
      s = FinishSidePoint(from, base, V(side_sign * geo.normal.x, side_sign * geo.normal.z), geo.half_width - 5.0f,
                          target_);
    } else {
      s = V(base.x + side_sign * geo.side_vec.x, base.z + side_sign * geo.side_vec.z);
    }
    target_ = V((1 - w) * target_.x + w * s.x, (1 - w) * target_.z + w * s.z);
  }
  if (!finished_ && p.seg >= 0) {
    const AISegNote& a = seg_[(size_t)p.seg];
    const AISegNote& b = seg_[(size_t)line_->Next(p.seg)];
    float lat = a.lateral + (b.lateral - a.lateral) * p.f;
    target_ = V(target_.x + geo.normal.x * lat, target_.z + geo.normal.z * lat);
  }
  if (conflict.valid && conflict.t > 0.3f && conflict.t < 4.0f) {
    Label(AIL_CONTACT);
    float d = conflict.pred - own_geo_.line_offset;
    if (fabsf(d) < 6.7056f) {
      float side_s = Sign(d);
      if (fabsf(conflict.pass) > geo.half_width - 5.715f) {
        side_s = Sign(conflict.pass);
        Label(AIL_CONTACT_FLIP);
      }
      float x = side_s > 0 ? conflict.pred - 6.7056f : conflict.pred + 6.7056f;
      lateral_shift_ = x / (conflict.t > f ? conflict.t : f) * f;
    }
    if (conflict.second) target_vel_ = V(target_vel_.x * 0.5f, target_vel_.z * 0.5f);
  }
  target_ = V(target_.x + geo.normal.x * lateral_shift_, target_.z + geo.normal.z * lateral_shift_);
  lateral_shift_ *= 0.986f;
  float rx = target_.x - place.origin.x, rz = target_.z - place.origin.z;
  target_local_x_ = rx * geo.right.x + rz * geo.right.z;
  target_local_z_ = rx * geo.fwd.x + rz * geo.fwd.z;
  target_speed_ = sqrtf(target_vel_.x * target_vel_.x + target_vel_.z * target_vel_.z);
}

void AICar::Drive(float now) {
  float throttle_v = 1.0f, brake_v = 0.0f;
  float ebrake_v = slowdown_ < 0.6f ? slowdown_ : 0.6f;
  float sp = geo.speed;
  if (sp >= 0.444f && flags[0] && Interp(offsetof(ILSegRecord, lift_distance)) / sp < 1.0f) {
    Label(AIL_COLD_APEX);
    throttle_v = GetThrottle() * 0.96f;
  }
  // Steering towards the target, full lock when it lies behind.
  float want;
  if (target_local_z_ <= 0) {
    want = target_local_x_ > 0 ? 1.0f : -1.0f;
  } else {
    float ang = atan2f(target_local_x_, target_local_z_);
    want = max_steer > 1e-4f ? ang / max_steer * steer_gain_ : 0.0f;
  }
  float over = sp - target_speed_;
  bool hot = sp >= 0.444f && Interp(offsetof(ILSegRecord, brake_distance)) / sp < 2.0f;
  AIPedals ped = AISpeedPedals(over, hot, hot && !flags[1], finished_, rec_.pedal_bias);
  if (ped.set) {
    throttle_v = ped.throttle;
    brake_v = ped.brake;
  }
  if (ped.label >= 0) Label((AILabel)ped.label);
  // Neighbours beside.
  if (side.valid && side.squeeze) {
    Label(AIL_SQUEEZEBRAKE);
    brake_v = brake_v > 0.8f ? brake_v : 0.8f;
    steer_bias_ *= 0.96f;
  } else if (!side.valid || side.behind) {
    steer_bias_ *= 0.992f;
  } else {
    if (steer_bias_ * side.lat > 0) steer_bias_ = 0;
    if (side.lon_close >= -6.667f && own_geo_.offset_change * geo.offset > 0 &&
        fabsf(geo.offset) > geo.half_width - 1.61925f && side.lat * geo.offset < 0) {
      Label(AIL_EDGEBRAKE);
      brake_v = 0.6f;
      steer_bias_ *= 0.97f;
    }
    bool separating = side.lat_close < 0;
    if (separating && (fabsf(side.lat) >= 2.8575f || fabsf(side.lon) >= 4.69392f)) {
      Label(AIL_LAT_WOULD);
    } else {
      float e = fabsf(side.lat_close) - 0.9525f;
      float c;
      if (fabsf(side.lat_close) < 0.9525f)
        c = 0.5f;
      else if (e * 0.20997f <= 1.0f)
        c = 0.5f * (1 - 0.20997f * e) + 0.839895f * e;
      else
        c = 4.0f;
      steer_bias_ -= Sign(side.lat) * 0.0029f * c;
      Label(steer_bias_ < 0 ? AIL_LATSLAM_L : AIL_LATSLAM_R);
    }
  }
  want += steer_bias_;
  if (ahead.valid) {
    Label(AIL_LONSLAM);
    if (ahead.dist < 5.14096f) {
      brake_v = brake_v > 0.9f ? brake_v : 0.9f;
    } else if (ahead.close > 0) {
      float t = (ahead.dist - 4.91744f) / ahead.close;
      if (t > 0) brake_v = fmaxf(brake_v, Clamp((2.5f - t) * 0.4f, 0, 1));
    }
  }
  // Steering output: rate limited, damped against oscillation.
  float rate = 2.0f / (rec_.steer_time * 31.25f) * (1.0f - 0.9f * slowdown_);
  float v = steer_state_ + Clamp(want - steer_state_, -rate, rate);
  steer_state_ = v;
  if (v * steer < 0 && steer_damp_ < 0.7f) steer_damp_ += 0.12f;
  steer_damp_ *= 0.99f;
  float out = Clamp((1.0f - steer_damp_) * v, -1, 1);
  steer = out;
  GetWheel(WHEEL_LF).steer_input = GetWheel(WHEEL_RF).steer_input = out * max_steer;
  // Throttle.
  float th = throttle_v * rec_.throttle_scale;
  // Off the throttle while the car slides more than about 7 degrees: the
  // slow steering cannot catch a power slide.
  if (sp > 5.0f && fabsf(dot(velocity, geo.right)) > 0.13f * sp) th = 0;
  if (th > throttle_limit_) th = throttle_limit_;
  bool water = false;
  for (int i = 0; i < WHEEL_MAX; i++) water = water || GetWheel(i).surface == 14;
  if (water) {
    Label(AIL_WATER_CUT);
    th = 0;
  }
  if (!GetWheel(WHEEL_LR).contact || !GetWheel(WHEEL_RR).contact) {
    Label(AIL_OFFGROUND_CUT);
    offground_cut_ += 0.03f;
    th -= offground_cut_;
  } else {
    offground_cut_ = 0;
  }
  SetThrottle(Clamp(th, 0, 1));
  // Brake.
  float br = Clamp(brake_v, 0, 1);
  float back = -dot(velocity, geo.fwd);
  if (back >= 0.444f && back <= 8.889f) {
    Label(AIL_PANIC_BRAKE);
    br = 1;
  }
  bool all_down = true;
  for (int i = 0; i < WHEEL_MAX; i++) all_down = all_down && GetWheel(i).contact;
  if (!all_down) br = 0;
  if (brake > br) {
    float h = fmaxf(fmaxf(rec_.brake_hold, 0.8f), slowdown_);
    br += (brake - br) * h;
  }
  SetBrake(br);
  AutoShift();
  SetEBrake(ebrake_v);
  SetClutch(1.0f);
}

void AICar::Proximity(float now) {
  Proxer* px = AIGetProxer();
  if (!px || car_number >= px->MaxObjs()) return;
  int n = px->MaxObjs() - 1;
  if (n > 3) n = 3;
  for (int k = 0; k < n; k++) {
    const ProxPair* p = px->Partner(car_number, k);
    if (!p) break;
    int other = Proxer::Other(p, car_number);
    PhobRoot* ob = AIGetCarObject(other);
    if (!ob) continue;
    float d[2], dv[2];
    px->Relative(p, car_number, &d[0], &d[1], &dv[0], &dv[1]);
    bool acted = false;
    if (geo.speed > 8.889f) {
      bool before = side.valid || ahead.valid;
      SideTest(other, d, dv);
      acted = !before && (side.valid || ahead.valid);
    }
    const Car* oc = ob->AsCar();
    if (oc && LineConflictTest(other, oc, now)) acted = true;
    if (acted && hiatus_ < 7) hiatus_ = 7;
  }
}

void AICar::SideTest(int other, const float d[2], const float dv[2]) {
  float vl = sqrtf(velocity.x * velocity.x + velocity.z * velocity.z);
  float fx = vl > 0.1f ? velocity.x / vl : geo.fwd.x, fz = vl > 0.1f ? velocity.z / vl : geo.fwd.z;
  float rx = fz, rz = -fx;  // right-hand normal
  float g = d[0] * fx + d[1] * fz, m = d[0] * rx + d[1] * rz;
  float dvl = dv[0] * fx + dv[1] * fz, dvm = dv[0] * rx + dv[1] * rz;
  if (fabsf(m) > 1.80975f && fabsf(m) < 4.572f && fabsf(g) < 5.36448f) {
    AISideRecord r;
    r.lat = m;
    r.lat_close = -dvm * Sign(m);
    r.lon = g;
    r.lon_close = -dvl * Sign(g);
    r.valid = true;
    r.behind = g < -2.2352f || (g < -0.915f && fabsf(own_geo_.norm_offset) <= 0.7f);
    if (r.behind && !AIIsAICar(other) && !(g < -4.4704f && r.lon_close < 3.111f)) r.behind = false;
    if (side.valid && side.lat * m < 0) {
      side.squeeze = true;
    } else if (!side.valid || (side.behind && !r.behind) ||
               (side.behind == r.behind && fabsf(r.lat_close) > fabsf(side.lat_close))) {
      bool sq = side.squeeze;
      side = r;
      side.squeeze = sq;
    }
  }
  if (fabsf(g) < 17.43f && fabsf(m) < 2.4765f && g > 0) {
    if (!ahead.valid || g < ahead.dist) ahead = AIAheadRecord{g, -dvl, true};
  }
}

bool AICar::LineConflictTest(int other, const Car* o, float now) {
  ILPos me = line_->GetPosition();
  if (me.seg < 0) return false;
  const std::vector<ILSegRecord>& s = line_->Segments();
  int n = (int)s.size();
  float qx = o->place.origin.x, qz = o->place.origin.z;
  // Only a car well ahead can conflict: no walk along the line for the rest.
  float g = (qx - place.origin.x) * geo.fwd.x + (qz - place.origin.z) * geo.fwd.z;
  if (!(g > 8.9408f)) return false;
  float limit = 4.0f * geo.speed, walked = -me.f * s[(size_t)me.seg].length;
  int k = me.seg;
  // The side of a segment's end is the side of the next one's start: each
  // is worked out once.
  float side_a = s[(size_t)k].tx * (qx - s[(size_t)k].x) + s[(size_t)k].tz * (qz - s[(size_t)k].z);
  for (int guard = 0; guard < n && walked <= limit; guard++) {
    int kn = line_->Next(k);
    const ILSegRecord& a = s[(size_t)k];
    const ILSegRecord& b = s[(size_t)kn];
    float ax = qx - a.x, az = qz - a.z, bx = qx - b.x, bz = qz - b.z;
    float side_b = b.tx * bx + b.tz * bz;
    if (side_a > 0 && side_b <= 0) {
      float cx = b.x - a.x, cz = b.z - a.z, c2 = cx * cx + cz * cz;
      float f = c2 > 1e-6f ? Clamp((ax * cx + az * cz) / c2, 0, 1) : 0;
      ILVec p = ILSegHermite(s, k, f), t = ILSegTangent(s, k, f);
      float off = (qx - p.x) * t.z - (qz - p.z) * t.x;
      float dist = walked + f * a.length;
      float e = o->velocity.x * t.x + o->velocity.z * t.z;
      float across = o->velocity.x * t.z - o->velocity.z * t.x;
      // A car held back behind a slower one closes at the speed its line
      // asks for, not the one it was braked to.
      float closing = std::max(geo.speed, target_speed_) - e;
      if (!(closing > 1.3333f)) return false;
      float tm = dist / closing;
      float u0 = a.pass_offset, u1 = b.pass_offset;
      float u = std::isfinite(u0) && std::isfinite(u1) ? u0 + (u1 - u0) * f : 0.0f;
      if (!(fabsf(u + off) < geo.half_width)) return false;
      // Coming the wrong way: along the line and towards this car too (a
      // line that doubles back must not stop a car for one on another leg).
      float toward = o->velocity.x * geo.fwd.x + o->velocity.z * geo.fwd.z;
      if (e < -22.22f && toward < -22.22f) {
        freeze_start_ = now;
        SetBrake(0.1f);
        SetEBrake(1);
        SetThrottle(0);
        SetClutch(0);
        steer = geo.offset > 0 ? 1.0f : -1.0f;
        return true;
      }
      if (tm > 0) {
        float pred = off + across * tm;
        if (conflict.valid) {
          conflict.second = true;
          if (tm >= conflict.t) return true;
        }
        bool second = conflict.second;
        conflict = AIConflictRecord{tm, pred, u + pred, true, second};
        return true;
      }
      return false;
    }
    walked += a.length;
    side_a = side_b;
    k = kn;
  }
  (void)other;
  return false;
}

void AICar::Schedule() {
  if (geo.speed < 22.22f || finished_ || last_lap_ < 1 || ideal_lap_ <= 0) {
    slowdown_ = 0;
    throttle_limit_ = 1;
    return;
  }
  Deity* d = DeityCurrent();
  if (!d) return;
  float lap_time = now_ - d->GetLapStartTime(car_number);
  ILPos p = line_->GetPosition();
  int n = line_->Count();
  float t0 = line_->Seg(p.seg < 0 ? 0 : p.seg).time;
  float t1 = p.seg + 1 < n ? line_->Seg(p.seg + 1).time : ideal_lap_;
  float line_time = t0 + (t1 - t0) * p.f;
  float err = lap_time - line_time * lap_ratio_;
  if (target_lap_ > lap_time && p.seg > 2 && p.seg < n - 3) {
    slowdown_ = Clamp(5.0f * (-err / (target_lap_ - lap_time) - (err - sched_error_)), 0, 1);
  } else {
    slowdown_ = 0;
  }
  sched_error_ = err;
  throttle_limit_ = 1.0f - 0.4f * slowdown_;
}
