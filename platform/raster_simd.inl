// The rasterizer's vector pixel pipeline, written once over lane traits V
// (the width's vector types and operations) and included by the file built
// for each width, inside its anonymous namespace. The arithmetic is the
// scalar code's, lane for lane, so every width gives the same pixels.
//
// V provides: N (lanes), I (32-bit integer lanes), F (float lanes), M (lane
// mask), kMaskedTail, kFixedStates, kLoads16, integer, 16-bit-half, float, mask,
// gather and memory operations as used below.

using rasterx::A_A;
using rasterx::A_B;
using rasterx::A_F;
using rasterx::A_G;
using rasterx::A_R;
using rasterx::A_SB;
using rasterx::A_SG;
using rasterx::A_SR;
using rasterx::A_U;
using rasterx::A_V;
using rasterx::DrawState;
using rasterx::kBayer;
using rasterx::PixelList;
using rasterx::Run;
using rasterx::Setup;
using rasterx::TexSel;
using rasterx::VecList;

// The states of one draw as the vector code needs them.
struct VecFlags {
  bool ztest, zwrite, decal, has_alpha, spec, fog, atest, dither, wu, wv, bilin;
  bool keyed;           // texels of alpha 0 drop the pixel (colour-keyed texture)
  bool use_rgb, use_a;  // the diffuse colour and alpha are read
  bool tex_keyed;       // the texture's key texel has alpha 0
  int blend;
  int fmt, key;  // the texels' format and key
};

// fog: some pixel drawn with these flags is fogged (RunFogged, PlaneFogged).
inline void VecFlagsInit(const DrawState& c, bool bilin, bool has_z, bool fog, VecFlags* v) {
  v->ztest = c.ztest && has_z && c.zfunc == RASTER_CMP_LESSEQUAL;
  v->zwrite = c.zwrite && has_z;
  v->decal = c.decal;
  v->has_alpha = c.tex->has_alpha;
  v->keyed = c.colorkey && c.tex->keyed;
  v->spec = c.specular;
  v->fog = fog;
  v->atest = c.atest && c.afunc == RASTER_CMP_NOTEQUAL;
  v->dither = c.dither;
  v->blend = c.blend;
  v->wu = c.wrap_u;
  v->wv = c.wrap_v;
  v->bilin = bilin;
  v->use_rgb = !v->decal;
  v->use_a = !v->has_alpha && !v->decal && (v->atest || v->blend != 0);
  v->tex_keyed = c.tex->keyed;
  v->fmt = c.tex->fmt;
  v->key = c.tex->key;
}

template <class V>
struct VecState : VecFlags {
  typename V::I m;  // texel index mask
  typename V::I fog_rb, fog_g;
  __m128i Lc, shc, L16;  // shift counts: level, row shift, level + 16
  const uint32_t* lev;
};

// The values of a state besides its flags.
template <class V>
inline void VecParams(const DrawState& c, const TexSel& ts, VecState<V>* v) {
  v->Lc = _mm_cvtsi32_si128(ts.L);
  v->shc = _mm_cvtsi32_si128(ts.sh);
  v->L16 = _mm_cvtsi32_si128(ts.L + 16);
  v->m = V::set1(ts.m);
  v->lev = ts.lev;
  v->fog_rb = V::set1(c.fog_r << 16 | c.fog_b);
  v->fog_g = V::set1(c.fog_g);
}

template <class V>
inline void VecInit(const DrawState& c, const TexSel& ts, bool bilin, bool has_z, bool fog, VecState<V>* v) {
  VecFlagsInit(c, bilin, has_z, fog, v);
  VecParams<V>(c, ts, v);
}

// A shading state whose flags are those of a common draw, fixed, so that
// its code holds nothing the draw does not use: bilinear 5:6:5 texels
// without a key, modulated, depth tested, opaque and depth written or (B)
// blended by the vertex alpha without writing depth, fogged or not (F),
// dithered or not (D). Its members hide the runtime flags of the same
// names.
template <class V, bool F, bool D, bool B>
struct CommonState : VecState<V> {
  static constexpr bool ztest = true, zwrite = !B, decal = false, has_alpha = false, keyed = false;
  static constexpr bool spec = false, fog = F, atest = false, dither = D, bilin = true;
  static constexpr bool use_rgb = true, use_a = B, tex_keyed = false;
  static constexpr int blend = B ? 1 : 0, fmt = RASTER_TEX_565;
};

// The flags that tell the common states apart from others, in one word.
constexpr uint32_t FlagKey(bool ztest, bool zwrite, bool decal, bool has_alpha, bool keyed, bool spec, bool fog,
                           bool atest, bool dither, bool bilin, bool use_rgb, bool use_a, bool tex_keyed, int blend,
                           int fmt) {
  return (uint32_t)ztest | (uint32_t)zwrite << 1 | (uint32_t)decal << 2 | (uint32_t)has_alpha << 3 |
         (uint32_t)keyed << 4 | (uint32_t)spec << 5 | (uint32_t)fog << 6 | (uint32_t)atest << 7 |
         (uint32_t)dither << 8 | (uint32_t)bilin << 9 | (uint32_t)use_rgb << 10 | (uint32_t)use_a << 11 |
         (uint32_t)tex_keyed << 12 | (uint32_t)(blend & 7) << 13 | (uint32_t)(fmt & 7) << 16;
}
inline uint32_t FlagKey(const VecFlags& f) {
  return FlagKey(f.ztest, f.zwrite, f.decal, f.has_alpha, f.keyed, f.spec, f.fog, f.atest, f.dither, f.bilin, f.use_rgb,
                 f.use_a, f.tex_keyed, f.blend, f.fmt);
}
template <class S>
constexpr uint32_t kFlagKey = FlagKey(S::ztest, S::zwrite, S::decal, S::has_alpha, S::keyed, S::spec, S::fog, S::atest,
                                      S::dither, S::bilin, S::use_rgb, S::use_a, S::tex_keyed, S::blend, S::fmt);

// A draw's shading state held as the type whose code shades it: one of the
// common states where its flags are theirs and the width has few registers
// (V::kFixedStates), else the state as it is.
template <class V>
struct AnyState {
  // kind k from 1 to kKinds: the common state of fog, dither and blend
  // the bits of k - 1
  static constexpr int kKinds = 8;
  template <int K>
  using Common = CommonState<V, ((K - 1) & 1) != 0, ((K - 1) & 2) != 0, ((K - 1) & 4) != 0>;
  static_assert(sizeof(Common<kKinds>) == sizeof(VecState<V>));
  alignas(64) unsigned char buf[sizeof(VecState<V>)];
  int kind = 0;  // 0 the state as it is

  void Init(const DrawState& c, const TexSel& ts, bool bilin, bool has_z, bool fog) {
    VecFlags f;
    VecFlagsInit(c, bilin, has_z, fog, &f);
    VecState<V>* s;
    if constexpr (V::kFixedStates)
      s = Make(FlagKey(f));
    else
      kind = 0, s = new (buf) VecState<V>;
    static_cast<VecFlags&>(*s) = f;
    VecParams<V>(c, ts, s);
  }
  // The common state of kind K or a later one whose flags key has, else
  // the state as it is.
  template <int K = 1>
  VecState<V>* Make(uint32_t key) {
    if constexpr (K > kKinds) {
      kind = 0;
      return new (buf) VecState<V>;
    } else {
      if (key != kFlagKey<Common<K>>) return Make<K + 1>(key);
      kind = K;
      return new (buf) Common<K>;
    }
  }
  template <class S>
  const S& As() const {
    return *std::launder(reinterpret_cast<const S*>(buf));
  }
  // Calls fn with the state as its own type.
  template <class Fn>
  __attribute__((always_inline)) void With(Fn&& fn) const {
    if constexpr (!V::kFixedStates)
      fn(As<VecState<V>>());
    else
      Call<1>(fn);
  }
  template <int K, class Fn>
  __attribute__((always_inline)) void Call(Fn& fn) const {
    if constexpr (K > kKinds)
      fn(As<VecState<V>>());
    else if (kind == K)
      fn(As<Common<K>>());
    else
      Call<K + 1>(fn);
  }
};

// Interpolated values of N pixels (16.16, depth << 15).
template <class V>
struct VecAttr {
  typename V::I z, u, v, R, G, B, A, SR, SG, SB, F;
};

// The 8-bit channels of 16-bit texels, each 16-bit half of a lane on its
// own, as RasterTexelArgb widens them; alpha only for formats that carry it.
template <class V, class S>
__attribute__((always_inline)) inline void Channels(const S& st, typename V::I p, typename V::I* r, typename V::I* g,
                                                    typename V::I* b, typename V::I* a) {
  using I = typename V::I;
  // a channel alone in each half to 8 bits, its bits repeated below it as
  // RasterTexelArgb does: the high half of its product with k
  auto widen = [](I c, int k) { return V::mulhi_epu16(c, V::set1(k * 0x10001)); };
  const I blue = widen(V::template slli16<11>(p), 264);  // the low five bits at the top
  if (st.fmt == RASTER_TEX_565) {
    *r = widen(V::and_(p, V::set1((int)0xF800F800u)), 264);
    *g = widen(V::and_(p, V::set1(0x07E007E0)), 8320);
    *b = blue;
  } else if (st.fmt != RASTER_TEX_4444) {  // 555, 1555
    *r = widen(V::and_(p, V::set1(0x7C007C00)), 528);
    *g = widen(V::and_(p, V::set1(0x03E003E0)), 16896);
    *b = blue;
    if (st.has_alpha) *a = V::and_(V::template srai16<15>(p), V::set1(0x00FF00FF));
  } else {
    const I f = V::set1(0x000F000F);
    auto x17 = [&](I n) { return V::or_(n, V::template slli16<4>(n)); };
    *r = x17(V::and_(V::template srli16<8>(p), f));
    *g = x17(V::and_(V::template srli16<4>(p), f));
    *b = x17(V::and_(p, f));
    *a = x17(V::template srli16<12>(p));
  }
  if (st.has_alpha && st.tex_keyed) *a = V::andnot(V::eq16(p, V::set1((int)((uint32_t)st.key * 0x10001u))), *a);
}

// Halves of 16-bit texels whose alpha is 0 (the key, or the format's own).
template <class V, class S>
__attribute__((always_inline)) inline typename V::I ClearTexels(const S& st, typename V::I p) {
  using I = typename V::I;
  I z = st.tex_keyed ? V::eq16(p, V::set1((int)((uint32_t)st.key * 0x10001u))) : V::zero();
  if (st.fmt == RASTER_TEX_1555) z = V::or_(z, V::andnot(V::template srai16<15>(p), V::set1(-1)));
  if (st.fmt == RASTER_TEX_4444) z = V::or_(z, V::eq16(V::template srli16<12>(p), V::zero()));
  return z;
}

// Shades N pixels: `keep` selects the lanes to draw; dold and zold are the
// pixels and depths there, drb and dg the dither offsets. Returns the new
// pixels in 32-bit lanes, the new depths in *zn and the lanes drawn in
// *kept.
template <class V, class S>
__attribute__((always_inline)) inline typename V::I Shade(const S& st, const VecAttr<V>& at, typename V::M keep,
                                                          typename V::I dold, typename V::I zold, typename V::I drb,
                                                          typename V::I dg, typename V::I* zn,
                                                          typename V::M* kept = nullptr) {
  using I = typename V::I;
  const I zero = V::zero(), ff = V::set1(0xFF);
  const I m00ff = V::set1(0x00FF00FF), one16 = V::set1(0x00010001);
  const I c256 = V::set1(0x01000100), c257 = V::set1(0x01010101);
  const I hi16 = V::set1((int)0xFFFF0000u);
  auto addr = [&](I i, bool wrap) { return wrap ? V::and_(i, st.m) : V::min(V::max(i, zero), st.m); };
  // (a * (256 - wb) + b * wb) >> 8 on the two 16-bit halves of each lane
  auto lerp = [&](I a, I b, I wb) {
    I wa = V::sub16(c256, wb);
    return V::template srli16<8>(V::add16(V::mullo16(a, wa), V::mullo16(b, wb)));
  };
  // (a * f1) >> 8 per half, f1 = factor + 1
  auto mul8 = [&](I a, I f1) { return V::template srli16<8>(V::mullo16(a, f1)); };
  const I zz = V::template srai<15>(at.z);
  if (st.ztest) keep = V::keep_le(keep, zz, zold);
  if (V::none(keep)) {
    if (kept) *kept = keep;
    *zn = zold;
    return dold;
  }
  I trb, tag;
  if (st.bilin) {
    I uu = V::sub(V::sra(at.u, st.Lc), V::set1(0x8000));
    I vv = V::sub(V::sra(at.v, st.Lc), V::set1(0x8000));
    I x0 = V::template srai<16>(uu), y0 = V::template srai<16>(vv);
    I fx = V::and_(V::template srli<8>(uu), ff);
    I fy = V::and_(V::template srli<8>(vv), ff);
    // clamped: at and beyond the edges both texels are the edge texel, so
    // the other one gets no weight
    auto edge = [&](I i) { return V::mor(V::gt(zero, i), V::gt(i, V::sub(st.m, V::set1(1)))); };
    if (!st.wu) fx = V::select(edge(x0), zero, fx);
    if (!st.wv) fy = V::select(edge(y0), zero, fy);
    x0 = addr(x0, st.wu);
    y0 = addr(y0, st.wv);
    y0 = V::add(V::sll(y0, st.shc), y0);
    // columns x0 and x0 + 1, each the texel of row y0 in the low half and
    // the one below it in the high half
    I c0, c1;
    V::gather_pairs(st.lev, V::add(y0, x0), &c0, &c1);
    const I lo16 = V::set1(0xFFFF);
    if (st.keyed) {
      // drop when the nearest texel is keyed; keyed neighbours take its colour
      const I half = V::set1(127);
      const typename V::M right = V::gt(fx, half), down = V::gt(fy, half);
      const I nc = V::select(right, c1, c0);
      const I nt = V::select(down, V::template srli<16>(nc), V::and_(nc, lo16));
      keep = V::keep_le(keep, V::and_(ClearTexels<V>(st, nt), lo16), zero);
      const I nt2 = V::or_(nt, V::template slli<16>(nt));
      c0 = V::bitsel(ClearTexels<V>(st, c0), nt2, c0);
      c1 = V::bitsel(ClearTexels<V>(st, c1), nt2, c1);
    }
    I r0, g0, b0, a0 = zero, r1, g1, b1, a1 = zero;
    Channels<V>(st, c0, &r0, &g0, &b0, &a0);
    Channels<V>(st, c1, &r1, &g1, &b1, &a1);
    // across each row (both rows at once, one a half), weighted (256 - fx,
    // fx), then down, weighted (256 - fy, fy) and summed
    const I fx2 = V::or_(fx, V::template slli<16>(fx));
    const I wy = V::or_(V::sub(V::set1(256), fy), V::template slli<16>(fy));
    auto filter = [&](I left, I right) { return V::template srli<8>(V::madd16(lerp(left, right, fx2), wy)); };
    trb = V::or_(V::template slli<16>(filter(r0, r1)), filter(b0, b1));
    tag = filter(g0, g1);
    if (st.has_alpha) tag = V::or_(tag, V::template slli<16>(filter(a0, a1)));
  } else {
    I tx = addr(V::sra(at.u, st.L16), st.wu);
    I ty = addr(V::sra(at.v, st.L16), st.wv);
    const I t = V::and_(V::gather_texel(st.lev, V::add(V::add(V::sll(ty, st.shc), ty), tx)), V::set1(0xFFFF));
    if (st.keyed) keep = V::keep_le(keep, V::and_(ClearTexels<V>(st, t), V::set1(0xFFFF)), zero);
    I r, g, b, a = zero;
    Channels<V>(st, t, &r, &g, &b, &a);
    trb = V::or_(V::template slli<16>(r), V::and_(b, V::set1(0xFFFF)));
    tag = V::and_(g, V::set1(0xFFFF));
    if (st.has_alpha) tag = V::or_(tag, V::template slli<16>(a));
  }
  I ca = st.has_alpha ? V::template srli<16>(tag) : V::template srli<16>(at.A);
  if (st.decal) {
    if (!st.has_alpha) ca = ff;
  } else {
    I mrb = V::add(V::or_(V::and_(at.R, hi16), V::template srli<16>(at.B)), one16);
    I mg = V::add(V::template srli<16>(at.G), V::set1(1));
    trb = mul8(trb, mrb);
    tag = mul8(tag, mg);
  }
  tag = V::and_(tag, ff);
  if (st.spec) {
    I srb = V::or_(V::and_(at.SR, hi16), V::template srli<16>(at.SB));
    trb = V::min_epu16(V::add16(trb, srb), m00ff);
    tag = V::min(V::add(tag, V::template srli<16>(at.SG)), ff);
  }
  if (st.fog) {
    I f = V::template srli<16>(at.F);
    I f1 = V::add(V::or_(f, V::template slli<16>(f)), one16);
    I g1 = V::sub16(c257, f1);  // 255 - f, plus one
    trb = V::add16(mul8(trb, f1), mul8(st.fog_rb, g1));
    tag = V::add16(mul8(tag, f1), mul8(st.fog_g, g1));
  }
  if (st.atest) keep = V::keep_ne(keep, ca, zero);
  if (st.blend) {
    // 5:6:5 to 8 bits per channel
    I r5 = V::template srli<11>(dold);
    I g6 = V::and_(V::template srli<5>(dold), V::set1(63));
    I b5 = V::and_(dold, V::set1(31));
    I dr = V::or_(V::template slli<3>(r5), V::template srli<2>(r5));
    I dgc = V::or_(V::template slli<2>(g6), V::template srli<4>(g6));
    I db = V::or_(V::template slli<3>(b5), V::template srli<2>(b5));
    I drbv = V::or_(V::template slli<16>(dr), db);
    I a1 = V::add(V::or_(ca, V::template slli<16>(ca)), one16);
    if (st.blend == 1) {
      I ia1 = V::sub16(c257, a1);
      trb = V::add16(mul8(trb, a1), mul8(drbv, ia1));
      tag = V::add16(mul8(tag, a1), mul8(dgc, ia1));
    } else {
      trb = V::min_epu16(V::add16(drbv, mul8(trb, a1)), m00ff);
      tag = V::min(V::add(dgc, mul8(tag, a1)), ff);
    }
  }
  if (st.dither) {
    trb = V::min_epu16(V::add16(trb, drb), m00ff);
    tag = V::min(V::add(tag, dg), ff);
  }
  I out = V::or_(V::or_(V::template slli<11>(V::template srli<19>(trb)), V::template slli<5>(V::template srli<2>(tag))),
                 V::template srli<3>(V::and_(trb, ff)));
  if (kept) *kept = keep;
  *zn = st.zwrite ? V::select(keep, zz, zold) : zold;
  return V::select(keep, out, dold);
}

// Dither offsets packed like rb and g: by pattern cell (row & 3) * 4 +
// (column & 3), and as N lanes of one row from each column phase on.
struct DitherCells {
  alignas(64) int32_t rb[16], g[16];
  constexpr DitherCells() : rb{}, g{} {
    for (int i = 0; i < 16; ++i) {
      int d = kBayer[i >> 2][i & 3];
      rb[i] = (d >> 1) << 16 | (d >> 1);
      g[i] = d >> 2;
    }
  }
};
inline constexpr DitherCells kDitherCells{};

template <int N>
struct DitherRows {
  alignas(64) int32_t rb[4][4][N], g[4][4][N];
  constexpr DitherRows() : rb{}, g{} {
    for (int y = 0; y < 4; ++y)
      for (int p = 0; p < 4; ++p)
        for (int k = 0; k < N; ++k) {
          int c = y * 4 + ((p + k) & 3);
          rb[y][p][k] = kDitherCells.rb[c];
          g[y][p][k] = kDitherCells.g[c];
        }
  }
};
template <int N>
inline constexpr DitherRows<N> kDitherRows{};

// Dither offsets of the N pixels at (xs[k], ys[k]).
template <class V>
inline void DitherAt(typename V::I xs, typename V::I ys, typename V::I* drb, typename V::I* dg) {
  const typename V::I three = V::set1(3);
  const typename V::I cell = V::or_(V::template slli<2>(V::and_(ys, three)), V::and_(xs, three));
  *drb = V::gather(kDitherCells.rb, cell);
  *dg = V::gather(kDitherCells.g, cell);
}

// Dither offsets of the N pixels of row y from column x on.
template <class V>
inline void DitherRow(int x, int y, typename V::I* drb, typename V::I* dg) {
  *drb = V::load(kDitherRows<V::N>.rb[y & 3][x & 3]);
  *dg = V::load(kDitherRows<V::N>.g[y & 3][x & 3]);
}

// The lanes' attributes of a run from its start values v and steps s (depth
// z and zs): lane k holds v + i s for pixel i = lane[k]; those the shading
// does not read stay at zero.
template <class V, class S>
__attribute__((always_inline)) inline VecAttr<V> RampAttrs(const S& st, const int32_t* v, const int32_t* s, int32_t z,
                                                           int32_t zs, typename V::I lane) {
  using I = typename V::I;
  const I zero = V::zero();
  auto ramp = [&](int32_t a, int32_t d) { return V::add(V::set1(a), V::mullo(lane, V::set1(d))); };
  VecAttr<V> at{ramp(z, zs), ramp(v[A_U], s[A_U]), ramp(v[A_V], s[A_V]), zero, zero, zero, zero, zero, zero, zero,
                zero};
  if (st.use_rgb) {
    // the colour is often the same over the whole run: no lane to multiply
    if ((s[A_R] | s[A_G] | s[A_B]) == 0) {
      at.R = V::set1(v[A_R]);
      at.G = V::set1(v[A_G]);
      at.B = V::set1(v[A_B]);
    } else {
      at.R = ramp(v[A_R], s[A_R]);
      at.G = ramp(v[A_G], s[A_G]);
      at.B = ramp(v[A_B], s[A_B]);
    }
  }
  if (st.use_a) at.A = ramp(v[A_A], s[A_A]);
  if (st.spec) {
    at.SR = ramp(v[A_SR], s[A_SR]);
    at.SG = ramp(v[A_SG], s[A_SG]);
    at.SB = ramp(v[A_SB], s[A_SB]);
  }
  if (st.fog) at.F = ramp(v[A_F], s[A_F]);
  return at;
}

// A span of n pixels from the values in r, with the shading state st.
template <class V, class S>
__attribute__((always_inline)) inline void VecSpanWith(const DrawState& c, const S& st, int n, int x, int y,
                                                       uint16_t* dst, uint16_t* zp, const Run& r) {
  using I = typename V::I;
  const I zero = V::zero();
  // With few registers each group's values are made from the run's where
  // they are used, so that no vector lives from one group to the next;
  // otherwise they step from group to group.
  constexpr bool kStep = !V::kFixedStates;
  VecAttr<V> at;
  if constexpr (kStep) at = RampAttrs<V>(st, r.v, r.s, r.z, r.zs, V::lanes());
  I drb = zero, dg = zero;
  if (st.dither) DitherRow<V>(x, y, &drb, &dg);
  // whole groups where the row has room (lanes past the span are written
  // back as they were), masked ones at its end
  int whole = n;
  if constexpr (V::kMaskedTail) whole = x + ((n + V::N - 1) & ~(V::N - 1)) <= c.target.width ? n : n & ~(V::N - 1);
  for (int i = 0; i < n; i += V::N) {
    const typename V::M in = V::first(n - i);
    if constexpr (!kStep) at = RampAttrs<V>(st, r.v, r.s, r.z, r.zs, V::add(V::lanes(), V::set1(i)));
    I zn, out;
    bool opaque = false;
    if constexpr (V::kMaskedTail) {
      opaque = !st.blend;
      if (opaque) {
        // only the drawn lanes are written, so the colour is not read
        const I zold = zp ? (i < whole ? V::load16(zp + i) : V::load16_masked(zp + i, in)) : zero;
        typename V::M kept;
        out = Shade<V>(st, at, in, zero, zold, drb, dg, &zn, &kept);
        V::store16_masked(dst + i, kept, out);
        if (st.zwrite) V::store16_masked(zp + i, kept, zn);
      }
    }
    if (!opaque && i < whole) {
      const I zold = zp ? V::load16(zp + i) : zero;
      const I dold = V::load16(dst + i);
      out = Shade<V>(st, at, in, dold, zold, drb, dg, &zn);
      V::store16(dst + i, out);
      if (st.zwrite) V::store16(zp + i, zn);
    } else if (!opaque) {
      if constexpr (V::kMaskedTail) {
        const I zold = zp ? V::load16_masked(zp + i, in) : zero;
        const I dold = V::load16_masked(dst + i, in);
        out = Shade<V>(st, at, in, dold, zold, drb, dg, &zn);
        V::store16_masked(dst + i, in, out);
        if (st.zwrite) V::store16_masked(zp + i, in, zn);
      }
    }
    if constexpr (kStep) {
      auto step = [&](I& a, int32_t s) { a = V::add(a, V::set1((int32_t)((uint32_t)s * (uint32_t)V::N))); };
      step(at.z, r.zs);
      step(at.u, r.s[A_U]);
      step(at.v, r.s[A_V]);
      if (st.use_rgb) {
        step(at.R, r.s[A_R]);
        step(at.G, r.s[A_G]);
        step(at.B, r.s[A_B]);
      }
      if (st.use_a) step(at.A, r.s[A_A]);
      if (st.spec) {
        step(at.SR, r.s[A_SR]);
        step(at.SG, r.s[A_SG]);
        step(at.SB, r.s[A_SB]);
      }
      if (st.fog) step(at.F, r.s[A_F]);
    }
  }
}

// A span of n pixels from the values in r.
template <class V>
void VecSpan(const DrawState& c, const TexSel& ts, bool bilin, int n, int x, int y, uint16_t* dst, uint16_t* zp,
             const Run& r) {
  AnyState<V> st;
  st.Init(c, ts, bilin, zp != nullptr, RunFogged(c, r.v, r.s, n));
  st.With([&](const auto& s) { VecSpanWith<V>(c, s, n, x, y, dst, zp, r); });
}

// Shades the first min(n, N) pixels of the list, each with its values taken
// from the triangle's planes at its centre.
template <class V, class S>
void ListShade(const DrawState& c, const Setup& s, const S& st, PixelList& pl) {
  using I = typename V::I;
  using F = typename V::F;
  const int n = pl.n < V::N ? pl.n : V::N;
  const typename V::M keep = V::first(n);
  // lanes past the list read the first pixel
  const I xi = V::select(keep, V::load(pl.x), V::set1(pl.x[0]));
  const I yi = V::select(keep, V::load(pl.y), V::set1(pl.y[0]));
  const F px = V::subf(V::addf(V::cvtf(xi), V::setf(0.5f)), V::setf(s.ox));
  const F py = V::subf(V::addf(V::cvtf(yi), V::setf(0.5f)), V::setf(s.oy));
  const F k16 = V::setf(65536.0f);
  auto attr = [&](int k) {
    F a = V::addf(V::addf(V::setf(s.p0[k]), V::mulf(V::setf(s.dpdx[k]), px)), V::mulf(V::setf(s.dpdy[k]), py));
    a = V::minf(V::maxf(a, V::setf(s.lo[k])), V::setf(s.hi[k]));
    return V::cvtt(V::mulf(V::addf(a, V::setf(s.bias[k])), k16));
  };
  F zf = V::addf(V::addf(V::setf(s.z0), V::mulf(V::setf(s.dzdx), px)), V::mulf(V::setf(s.dzdy), py));
  zf = V::minf(V::maxf(zf, V::setf(0.0f)), V::setf(1.0f));
  VecAttr<V> at;
  at.z = V::cvtt(V::addf(V::mulf(zf, V::setf(65535.0f * 32768.0f)), V::setf(16384.0f)));
  // values the shading does not read are left at zero
  const I zero = V::zero();
  auto attrs = [&]() {
    at.u = attr(A_U);
    at.v = attr(A_V);
    at.R = st.use_rgb ? attr(A_R) : zero;
    at.G = st.use_rgb ? attr(A_G) : zero;
    at.B = st.use_rgb ? attr(A_B) : zero;
    at.A = st.use_a ? attr(A_A) : zero;
    at.SR = st.spec ? attr(A_SR) : zero;
    at.SG = st.spec ? attr(A_SG) : zero;
    at.SB = st.spec ? attr(A_SB) : zero;
    at.F = st.fog ? attr(A_F) : zero;
  };
  alignas(64) int32_t dv[V::N], zv[V::N];
  const RasterTarget& t = c.target;
  I drb = zero, dg = zero;
  if (st.dither) DitherAt<V>(xi, yi, &drb, &dg);
  const bool has_z = t.zbuf != nullptr;
  // byte offsets in 32 bits where the buffers allow: each pixel is read in
  // a 32-bit gather with its left neighbour (the first of a row with its
  // right one), so that no read leaves the row
  if (t.width >= 2 && t.pitch > 0 && (int64_t)t.height * t.pitch < (1ll << 31) &&
      (!has_z || (t.zpitch > 0 && (int64_t)t.height * t.zpitch < (1ll << 31)))) {
    alignas(64) int32_t po[V::N], zo[V::N];
    const typename V::M left = V::gt(xi, zero);
    const I back = V::select(left, V::set1(2), zero), lo16 = V::set1(0xFFFF);
    auto pick = [&](I w) { return V::select(left, V::template srli<16>(w), V::and_(w, lo16)); };
    // the 16-bit values at byte offsets off, read alone where lanes load one
    // by one (a read of two would wait on the separate writes of both)
    auto gather16 = [&](const void* base, I off) {
      if constexpr (V::kLoads16)
        return V::gather16(base, off);
      else
        return pick(V::gather_bytes(base, V::sub(off, back)));
    };
    const I x2 = V::add(xi, xi);
    const I pv = V::add(V::mullo(yi, V::set1(t.pitch)), x2);
    V::store(po, pv);
    I zold = zero;
    if (has_z) {
      const I zvv = V::add(V::mullo(yi, V::set1(t.zpitch)), x2);
      V::store(zo, zvv);
      zold = gather16(t.zbuf, zvv);
    }
    // nothing more to do where every pixel is hidden
    if (st.ztest && V::none(V::keep_le(keep, V::template srai<15>(at.z), zold))) return;
    // opaque: only the drawn lanes are written, so the colour is not read
    const I dold = st.blend ? gather16(t.pixels, pv) : zero;
    attrs();
    I zn;
    typename V::M kept;
    const I out = Shade<V>(st, at, keep, dold, zold, drb, dg, &zn, &kept);
    V::store(dv, out);
    V::store(zv, zn);
    uint8_t* const pix = (uint8_t*)t.pixels;
    uint8_t* const zb = (uint8_t*)t.zbuf;
    for (unsigned b = V::bits(kept); b; b &= b - 1) {
      const int k = __builtin_ctz(b);
      *(uint16_t*)(pix + po[k]) = (uint16_t)dv[k];
      if (st.zwrite) *(uint16_t*)(zb + zo[k]) = (uint16_t)zv[k];
    }
    return;
  }
  attrs();
  uint16_t* pp[V::N];
  uint16_t* zpp[V::N];
  alignas(64) int32_t xs[V::N], ys[V::N];
  V::store(xs, xi);
  V::store(ys, yi);
  for (int k = 0; k < V::N; ++k) {
    pp[k] = (uint16_t*)((uint8_t*)t.pixels + (size_t)ys[k] * t.pitch) + xs[k];
    dv[k] = *pp[k];
    zpp[k] = has_z ? (uint16_t*)((uint8_t*)t.zbuf + (size_t)ys[k] * t.zpitch) + xs[k] : nullptr;
    zv[k] = zpp[k] ? *zpp[k] : 0;
  }
  I zn;
  const I out = Shade<V>(st, at, keep, V::load(dv), V::load(zv), drb, dg, &zn);
  V::store(dv, out);
  V::store(zv, zn);
  for (int k = 0; k < n; ++k) {
    *pp[k] = (uint16_t)dv[k];
    if (st.zwrite) *zpp[k] = (uint16_t)zv[k];
  }
}

template <class V>
AnyState<V>& ListState(VecList* l) {
  static_assert(sizeof(AnyState<V>) <= sizeof(l->state) && alignof(AnyState<V>) <= 64);
  return *std::launder(reinterpret_cast<AnyState<V>*>(l->state));
}

// Shades the first pixels of the list with the code of its state.
template <class V>
void ListShadeAny(const DrawState& c, const Setup& s, VecList* l) {
  ListState<V>(l).With([&](const auto& st) { ListShade<V>(c, s, st, l->pl); });
}

template <class V>
void VecListBegin(const DrawState& c, const TexSel& ts, bool bilin, bool has_z, bool fog, VecList* l) {
  l->pl.n = 0;
  (new (l->state) AnyState<V>)->Init(c, ts, bilin, has_z, fog);
}

// Adds pixels [xa, xa + n) of row y (n below 16) to the list, shading each
// full group of N.
template <class V>
__attribute__((always_inline)) inline void VecListPush(const DrawState& c, const Setup& s, VecList* l, int xa, int n,
                                                       int y) {
  using I = typename V::I;
  PixelList& pl = l->pl;
  // whole aligned groups, the waiting pixels kept in the first: the list is
  // read back group by group, each from one store
  const I x0 = V::add(V::set1(xa - pl.n), V::lanes()), yv = V::set1(y);
  const typename V::M wait = V::first(pl.n);
  V::store(pl.x, V::select(wait, V::load(pl.x), x0));
  V::store(pl.y, V::select(wait, V::load(pl.y), yv));
  for (int k = V::N; k < V::N + 16; k += V::N) {
    V::store(pl.x + k, V::add(x0, V::set1(k)));
    V::store(pl.y + k, yv);
  }
  pl.n += n;
  while (pl.n >= V::N) {
    ListShadeAny<V>(c, s, l);
    for (int k = 0; k < 16; k += V::N) {
      V::store(pl.x + k, V::load(pl.x + V::N + k));
      V::store(pl.y + k, V::load(pl.y + V::N + k));
    }
    pl.n -= V::N;
  }
}

template <class V>
void VecListPushOne(const DrawState& c, const Setup& s, VecList* l, int xa, int n, int y) {
  VecListPush<V>(c, s, l, xa, n, y);
}

template <class V>
unsigned VecListRows(const DrawState& c, const Setup& s, VecList* l, const int32_t* xa, const int32_t* xb, int n,
                     int y) {
  unsigned wide = 0;
  for (int i = 0; i < n; ++i) {
    const int a = xa[i], len = xb[i] - a;
    if (len <= 0) continue;
    if (len >= 16)
      wide |= 1u << i;
    else
      VecListPush<V>(c, s, l, a, len, y + i);
  }
  return wide;
}

template <class V>
void VecListSpan(const DrawState& c, const VecList* l, int n, int x, int y, uint16_t* dst, uint16_t* zp, const Run& r) {
  ListState<V>(const_cast<VecList*>(l)).With([&](const auto& s) { VecSpanWith<V>(c, s, n, x, y, dst, zp, r); });
}

template <class V>
void VecListEnd(const DrawState& c, const Setup& s, VecList* l) {
  if (l->pl.n) ListShadeAny<V>(c, s, l);
  l->pl.n = 0;
}

template <class V>
constexpr rasterx::RasterVecOps VecOps() {
  return rasterx::RasterVecOps{V::N,           V::kMaskedTail,  &VecSpan<V>,    &VecListBegin<V>, &VecListPushOne<V>,
                               &VecListEnd<V>, &VecListRows<V>, &VecListSpan<V>};
}
