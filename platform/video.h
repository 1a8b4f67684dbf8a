// Video stand-in: the display object, 16-bit surfaces with a flip chain, a
// 16-bit z-buffer, texture surfaces with mip chains and colour keys, and an
// emulated video-memory budget. Surfaces are plain memory; a flip presents
// the new front buffer through SDL (or nowhere when headless) and hands it to
// the frame capture.
//
// Single-thread: everything here is called from the task that owns graphics.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

// ---------------------------------------------------------------------------
// Result codes. 0 is success; failures are 0x8876xxxx. Only a few are ever
// produced (DDERR_SURFACELOST, DDERR_WASSTILLDRAWING, DDERR_OUTOFVIDEOMEMORY,
// DDERR_NOTFOUND, DDERR_GENERIC for injected failures, DDERR_INVALIDPARAMS
// for bad calls); the rest exist so that every name can be reported.
// ---------------------------------------------------------------------------
typedef uint32_t VideoResult;

constexpr VideoResult DD_OK = 0;
constexpr VideoResult D3D_OK = 0;
constexpr VideoResult VIDEO_ERR_BASE = 0x88760000u;

// clang-format off
#define VIDEO_RESULT_LIST(X) \
  X(DDERR_UNSUPPORTED) X(DDERR_GENERIC) X(DDERR_NOTINITIALIZED) X(DDERR_OUTOFMEMORY) \
  X(DDERR_INVALIDPARAMS) X(DDERR_ALREADYINITIALIZED) X(DDERR_CANNOTATTACHSURFACE) \
  X(DDERR_CANNOTDETACHSURFACE) X(DDERR_CURRENTLYNOTAVAIL) X(DDERR_EXCEPTION) \
  X(DDERR_HEIGHTALIGN) X(DDERR_INCOMPATIBLEPRIMARY) X(DDERR_INVALIDCAPS) \
  X(DDERR_INVALIDCLIPLIST) X(DDERR_INVALIDMODE) X(DDERR_INVALIDOBJECT) \
  X(DDERR_INVALIDPIXELFORMAT) X(DDERR_INVALIDRECT) X(DDERR_LOCKEDSURFACES) X(DDERR_NO3D) \
  X(DDERR_NOALPHAHW) X(DDERR_NOCLIPLIST) X(DDERR_NOCOLORCONVHW) X(DDERR_NOCOOPERATIVELEVELSET) \
  X(DDERR_NOCOLORKEY) X(DDERR_NOCOLORKEYHW) X(DDERR_NODIRECTDRAWSUPPORT) \
  X(DDERR_NOEXCLUSIVEMODE) X(DDERR_NOFLIPHW) X(DDERR_NOGDI) X(DDERR_NOMIRRORHW) \
  X(DDERR_NOTFOUND) X(DDERR_NOOVERLAYHW) X(DDERR_NORASTEROPHW) X(DDERR_NOROTATIONHW) \
  X(DDERR_NOSTRETCHHW) X(DDERR_NOT4BITCOLOR) X(DDERR_NOT4BITCOLORINDEX) X(DDERR_NOT8BITCOLOR) \
  X(DDERR_NOTEXTUREHW) X(DDERR_NOVSYNCHW) X(DDERR_NOZBUFFERHW) X(DDERR_NOZOVERLAYHW) \
  X(DDERR_OUTOFCAPS) X(DDERR_OUTOFVIDEOMEMORY) X(DDERR_OVERLAYCANTCLIP) \
  X(DDERR_OVERLAYCOLORKEYONLYONEACTIVE) X(DDERR_PALETTEBUSY) X(DDERR_COLORKEYNOTSET) \
  X(DDERR_SURFACEALREADYATTACHED) X(DDERR_SURFACEALREADYDEPENDENT) X(DDERR_SURFACEBUSY) \
  X(DDERR_CANTLOCKSURFACE) X(DDERR_SURFACEISOBSCURED) X(DDERR_SURFACELOST) \
  X(DDERR_SURFACENOTATTACHED) X(DDERR_TOOBIGHEIGHT) X(DDERR_TOOBIGSIZE) X(DDERR_TOOBIGWIDTH) \
  X(DDERR_UNSUPPORTEDFORMAT) X(DDERR_UNSUPPORTEDMASK) X(DDERR_VERTICALBLANKINPROGRESS) \
  X(DDERR_WASSTILLDRAWING) X(DDERR_XALIGN) X(DDERR_INVALIDDIRECTDRAWGUID) \
  X(DDERR_DIRECTDRAWALREADYCREATED) X(DDERR_NODIRECTDRAWHW) X(DDERR_PRIMARYSURFACEALREADYEXISTS) \
  X(DDERR_NOEMULATION) X(DDERR_REGIONTOOSMALL) X(DDERR_CLIPPERISUSINGHWND) \
  X(DDERR_NOCLIPPERATTACHED) X(DDERR_NOHWND) X(DDERR_HWNDSUBCLASSED) X(DDERR_HWNDALREADYSET) \
  X(DDERR_NOPALETTEATTACHED) X(DDERR_NOPALETTEHW) X(DDERR_BLTFASTCANTCLIP) X(DDERR_NOBLTHW) \
  X(DDERR_NODDROPSHW) X(DDERR_OVERLAYNOTVISIBLE) X(DDERR_NOOVERLAYDEST) X(DDERR_INVALIDPOSITION) \
  X(DDERR_NOTAOVERLAYSURFACE) X(DDERR_EXCLUSIVEMODEALREADYSET) X(DDERR_NOTFLIPPABLE) \
  X(DDERR_CANTDUPLICATE) X(DDERR_NOTLOCKED) X(DDERR_CANTCREATEDC) X(DDERR_NODC) \
  X(DDERR_WRONGMODE) X(DDERR_IMPLICITLYCREATED) X(DDERR_NOTPALETTIZED) X(DDERR_UNSUPPORTEDMODE) \
  X(DDERR_NOMIPMAPHW) X(DDERR_INVALIDSURFACETYPE) X(DDERR_NOOPTIMIZEHW) X(DDERR_NOTLOADED) \
  X(DDERR_DCALREADYCREATED) X(DDERR_NONONLOCALVIDMEM) X(DDERR_CANTPAGELOCK) \
  X(DDERR_CANTPAGEUNLOCK) X(DDERR_NOTPAGELOCKED) X(DDERR_MOREDATA) X(DDERR_VIDEONOTACTIVE) \
  X(DDERR_DEVICEDOESNTOWNSURFACE) X(D3DERR_BADMAJORVERSION) X(D3DERR_BADMINORVERSION) \
  X(D3DERR_INVALID_DEVICE) X(D3DERR_INITFAILED) X(D3DERR_DEVICEAGGREGATED) \
  X(D3DERR_EXECUTE_CREATE_FAILED) X(D3DERR_EXECUTE_DESTROY_FAILED) X(D3DERR_EXECUTE_LOCK_FAILED) \
  X(D3DERR_EXECUTE_UNLOCK_FAILED) X(D3DERR_EXECUTE_LOCKED) X(D3DERR_EXECUTE_NOT_LOCKED) \
  X(D3DERR_EXECUTE_FAILED) X(D3DERR_EXECUTE_CLIPPED_FAILED) X(D3DERR_TEXTURE_NO_SUPPORT) \
  X(D3DERR_TEXTURE_CREATE_FAILED) X(D3DERR_TEXTURE_DESTROY_FAILED) X(D3DERR_TEXTURE_LOCK_FAILED) \
  X(D3DERR_TEXTURE_UNLOCK_FAILED) X(D3DERR_TEXTURE_LOAD_FAILED) X(D3DERR_TEXTURE_SWAP_FAILED) \
  X(D3DERR_TEXTURE_LOCKED) X(D3DERR_TEXTURE_NOT_LOCKED) X(D3DERR_TEXTURE_GETSURF_FAILED) \
  X(D3DERR_MATRIX_CREATE_FAILED) X(D3DERR_MATRIX_DESTROY_FAILED) X(D3DERR_MATRIX_SETDATA_FAILED) \
  X(D3DERR_MATRIX_GETDATA_FAILED) X(D3DERR_SETVIEWPORTDATA_FAILED) \
  X(D3DERR_INVALIDCURRENTVIEWPORT) X(D3DERR_INVALIDPRIMITIVETYPE) X(D3DERR_INVALIDVERTEXTYPE) \
  X(D3DERR_TEXTURE_BADSIZE) X(D3DERR_INVALIDRAMPTEXTURE) X(D3DERR_MATERIAL_CREATE_FAILED) \
  X(D3DERR_MATERIAL_DESTROY_FAILED) X(D3DERR_MATERIAL_SETDATA_FAILED) \
  X(D3DERR_MATERIAL_GETDATA_FAILED) X(D3DERR_INVALIDPALETTE) X(D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY) \
  X(D3DERR_ZBUFF_NEEDS_VIDEOMEMORY) X(D3DERR_SURFACENOTINVIDMEM) X(D3DERR_LIGHT_SET_FAILED) \
  X(D3DERR_LIGHTHASVIEWPORT) X(D3DERR_LIGHTNOTINTHISVIEWPORT) X(D3DERR_SCENE_IN_SCENE) \
  X(D3DERR_SCENE_NOT_IN_SCENE) X(D3DERR_SCENE_BEGIN_FAILED) X(D3DERR_SCENE_END_FAILED) \
  X(D3DERR_INBEGIN) X(D3DERR_NOTINBEGIN) X(D3DERR_NOVIEWPORTS) X(D3DERR_VIEWPORTDATANOTSET) \
  X(D3DERR_VIEWPORTHASNODEVICE) X(D3DERR_NOCURRENTVIEWPORT)
// clang-format on

namespace video_detail {
enum ResultIndex : uint32_t {
#define VIDEO_RESULT_INDEX(n) n##_index,
  VIDEO_RESULT_LIST(VIDEO_RESULT_INDEX)
#undef VIDEO_RESULT_INDEX
      result_count
};
}  // namespace video_detail

// Each code is the base plus its position in the list above, plus one.
#define VIDEO_RESULT_CONST(n) constexpr VideoResult n = VIDEO_ERR_BASE + 1 + video_detail::n##_index;
VIDEO_RESULT_LIST(VIDEO_RESULT_CONST)
#undef VIDEO_RESULT_CONST

constexpr int VIDEO_RESULT_COUNT = video_detail::result_count;  // 160

// The name of a result ("DDERR_SURFACELOST", "DD_OK" for 0), or nullptr for a
// value that has none.
const char* VideoResultName(VideoResult r);

// ---------------------------------------------------------------------------
// Flags (our own values; the names are those the wrappers use).
// ---------------------------------------------------------------------------
// Driver capabilities (VideoCaps::caps).
constexpr uint32_t DDCAPS_3D = 0x00000001;
constexpr uint32_t DDCAPS_BLT = 0x00000040;
constexpr uint32_t DDCAPS_COLORKEY = 0x00400000;

// Surface capabilities (VideoSurfaceDesc::caps).
constexpr uint32_t DDSCAPS_3DDEVICE = 0x00002000;
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x00000004;
constexpr uint32_t DDSCAPS_COMPLEX = 0x00000008;
constexpr uint32_t DDSCAPS_FLIP = 0x00000010;
constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr uint32_t DDSCAPS_TEXTURE = 0x00001000;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x00020000;
constexpr uint32_t DDSCAPS_MIPMAP = 0x00400000;
constexpr uint32_t DDSCAPS_ALLOCONLOAD = 0x04000000;
constexpr uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;
constexpr uint32_t DDSCAPS_NONLOCALVIDMEM = 0x20000000;

// Which fields of a VideoSurfaceDesc are valid (VideoSurfaceDesc::flags).
constexpr uint32_t DDSD_CAPS = 0x00000001;
constexpr uint32_t DDSD_HEIGHT = 0x00000002;
constexpr uint32_t DDSD_WIDTH = 0x00000004;
constexpr uint32_t DDSD_PITCH = 0x00000008;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x00000020;
constexpr uint32_t DDSD_ZBUFFERBITDEPTH = 0x00000040;
constexpr uint32_t DDSD_LPSURFACE = 0x00000800;
constexpr uint32_t DDSD_PIXELFORMAT = 0x00001000;
constexpr uint32_t DDSD_CKSRCBLT = 0x00010000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x00020000;

// Pixel-format flags (VideoPixelFormat::flags).
constexpr uint32_t DDPF_ALPHAPIXELS = 0x00000001;
constexpr uint32_t DDPF_RGB = 0x00000040;
constexpr uint32_t DDPF_ZBUFFER = 0x00000400;

// Cooperative level.
constexpr uint32_t DDSCL_FULLSCREEN = 0x00000001;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x00000010;

// Flip, flip status, blits, colour keys.
constexpr uint32_t DDFLIP_WAIT = 0x00000001;
// Our own: a menu frame, shown at most at the display's refresh rate (vsync
// where the renderer has it, else a sleep to VideoSettings::menu_fps).
constexpr uint32_t VIDEO_FLIP_PACED = 0x00010000;
constexpr uint32_t DDGFS_CANFLIP = 0x00000001;
constexpr uint32_t DDGFS_ISFLIPDONE = 0x00000002;
constexpr uint32_t DDBLT_ASYNC = 0x00000200;
constexpr uint32_t DDBLT_WAIT = 0x01000000;
constexpr uint32_t DDBLTFAST_WAIT = 0x00000010;
constexpr uint32_t DDCKEY_SRCBLT = 0x00000008;

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------
// The 32-byte pixel-format record: size, flags, four-cc, bit count, masks.
struct VideoPixelFormat {
  uint32_t size = 32;
  uint32_t flags = 0;
  uint32_t four_cc = 0;
  uint32_t bit_count = 0;  // RGB bit count, or the z-buffer depth
  uint32_t r_mask = 0;     // for a z-buffer: the depth mask
  uint32_t g_mask = 0;
  uint32_t b_mask = 0;
  uint32_t a_mask = 0;
};
static_assert(sizeof(VideoPixelFormat) == 32);

// Pixel layouts of the stand-in's surfaces; the numbers are the canvas
// format numbers of the 2D library (4444 = 1 ... 565 = 4), plus the depth.
enum VideoFormat : uint8_t {
  VIDEO_FMT_NONE = 0,
  VIDEO_FMT_4444 = 1,  // A 12-15, R 8-11, G 4-7, B 0-3
  VIDEO_FMT_1555 = 2,  // A 15, R 10-14, G 5-9, B 0-4
  VIDEO_FMT_555 = 3,   // R 10-14, G 5-9, B 0-4
  VIDEO_FMT_565 = 4,   // R 11-15, G 5-10, B 0-4
  VIDEO_FMT_Z16 = 16,  // u16 depth, 0 near .. 0xFFFF far
};

// The pixel-format record of a layout, and the layout a record describes
// (VIDEO_FMT_NONE when none matches).
VideoPixelFormat VideoPixelFormatOf(VideoFormat f);
VideoFormat VideoFormatFromPixelFormat(const VideoPixelFormat& pf);

struct VideoSurfaceDesc {
  uint32_t flags = 0;  // DDSD_*: which fields below are meaningful
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t pitch = 0;  // bytes per row (filled by lock and get description)
  uint32_t back_buffer_count = 0;
  uint32_t zbuffer_bit_depth = 0;
  uint32_t mip_map_count = 0;
  uint32_t caps = 0;  // DDSCAPS_*
  uint16_t src_color_key_low = 0;
  uint16_t src_color_key_high = 0;
  VideoPixelFormat pixel_format;
  void* surface = nullptr;  // pixels of the top-left corner, after a lock
};

// Driver capabilities.
struct VideoCaps {
  uint32_t caps = 0;          // DDCAPS_*
  uint32_t vidmem_total = 0;  // bytes
  uint32_t vidmem_free = 0;
};

// A driver of the driver list; guid is nullptr for the primary display driver.
struct VideoGuid {
  uint8_t bytes[16];
};

struct VideoObject;  // the display object (one per created driver)

// A surface: a screen buffer, the z-buffer, or one level of a texture. The
// fields are readable by the rasterizer; change them only through the calls
// below.
struct VideoSurface {
  VideoObject* owner = nullptr;
  uint32_t caps = 0;  // DDSCAPS_* as created (primary, back buffer, texture...)
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes per row, >= width * 2
  VideoFormat format = VIDEO_FMT_NONE;
  uint8_t* pixels = nullptr;  // top-left pixel (rotates between flip-chain buffers)
  bool lost = false;
  int lock_count = 0;
  bool has_color_key = false;
  uint16_t color_key = 0;              // source colour key, in the surface's own format
  VideoSurface* zbuffer = nullptr;     // attached z-buffer (render targets)
  VideoSurface* back = nullptr;        // primary: its back buffer
  VideoSurface* chain_next = nullptr;  // flip chain order: front -> back -> third -> front
  VideoSurface* mip_next = nullptr;    // next smaller mip level, nullptr at the smallest
  VideoSurface* mip_top = nullptr;     // top level of this mip chain (itself at the top)
  int mip_count = 1;                   // levels from this one down
  uint32_t texture_handle = 0;         // non-zero once given out
  uint32_t vram_bytes = 0;             // charged to the texture budget (top level holds it)
  bool is_complex_child = false;       // made together with its parent; released with it
  void* buffer = nullptr;              // the allocation behind pixels (internal)
  bool texels_elsewhere = false;       // a texture level whose texels the texel source keeps
                                       // (pixels nullptr until something touches them)
};

// ---------------------------------------------------------------------------
// Settings: the shape of the emulated card, and injected failures for tests.
// ZORVO_VIDEO in the environment holds a comma-separated list read by
// VideoSettingsFromEnv (called once at the first VideoCreate unless
// VideoSetSettings was called first):
//   no3d            no driver with DDCAPS_3D            -> "vid: no 3D hardware", exit 4
//   noexclusive     the exclusive level is refused       -> exit 2
//   nozbuffer       z-buffer creation fails               -> exit 4
//   zsysmem         the z-buffer lands in system memory   -> "zbuffer must be in video memory"
//   nosolid, noalpha, notransparent   texture formats withheld
//   nomip           device without mip-mapping
//   blend=N         blend capability level 0, 1 or 2
//   555             screen format 5:5:5 (default 5:6:5)
//   pitchpad=N      extra bytes at the end of every row of screen surfaces
//   vram=N          total video memory in bytes (for the memory class)
//   localtex=N      free local texture memory (bytes)
//   nonlocaltex=N   free non-local texture memory (bytes)
//   texmem=N        texture budget in bytes (VIDEOMEMORY textures)
//   lose            the next lock or flip finds the surfaces lost (once)
//   stilldrawing=N  the next N locks/flips answer DDERR_WASSTILLDRAWING
//   nosetmode       SetDisplayMode fails
//   notriple        a flip chain of 3 buffers cannot be made
//   noprimary       the primary surface cannot be made
//   noobject        the display object cannot be made  -> exit 2
//   nodevice        the 3D device cannot be made       -> exit 2
//   headless        no SDL presentation at all
//   windowed        own window (when none was given) is not full-screen
//   nodirect        always present through a renderer, even when the frame
//                   has the window's size
//   menufps=N       cap of paced flips without vsync (default 60; 0 unpaced)
//   threads=N       rasterizer threads, 1 to 16 (default 0: chosen from the
//                   processor count, see RasterAutoThreads)
// ---------------------------------------------------------------------------
struct VideoSettings {
  bool no_3d = false;
  bool refuse_exclusive = false;
  bool fail_zbuffer = false;
  bool zbuffer_in_system_memory = false;
  bool no_solid_format = false;
  bool no_alpha_format = false;
  bool no_transparent_format = false;
  bool no_mipmap = false;
  int blend_level = 2;
  VideoFormat screen_format = VIDEO_FMT_565;
  int pitch_pad = 0;                  // bytes
  uint32_t vidmem_total = 16u << 20;  // class 16 by default
  uint32_t local_texture_free = 12u << 20;
  uint32_t nonlocal_texture_free = 0;
  uint32_t texture_budget = 12u << 20;  // bytes of VIDEOMEMORY textures
  bool lose_next = false;               // one shot
  int still_drawing = 0;                // count down
  bool fail_set_mode = false;
  bool fail_triple = false;
  bool fail_primary = false;
  bool fail_object = false;
  bool fail_device = false;  // the 3D device cannot be made
  bool headless = false;
  bool windowed = false;
  bool no_direct = false;
  int menu_fps = 60;       // paced flips a second without vsync; 0 off
  int raster_threads = 0;  // 0: chosen from the processor count
  int raster_lanes = 0;    // widest vector code (16, 8, 1); 0: the processor's
  int raster_fetch = 0;    // texel reads: 0 timed, 1 gathers, 2 loads
};

VideoSettings& VideoGetSettings();              // live settings (tests may change them)
void VideoSetSettings(const VideoSettings& s);  // replace them (and skip the environment)
// Parses a ZORVO_VIDEO-style list into s; false (s partly changed) on an
// unknown word or a bad number.
bool VideoParseSettings(const char* text, VideoSettings* s);
void VideoSettingsFromEnv();

// ---------------------------------------------------------------------------
// Drivers and the display object.
// ---------------------------------------------------------------------------
// Calls fn for every driver (first the 3D drivers with a GUID, then the
// primary with guid nullptr) until it returns false.
typedef bool (*VideoDriverFn)(const VideoGuid* guid, const char* name, const char* description, void* ctx);
VideoResult VideoEnumerateDrivers(VideoDriverFn fn, void* ctx);

VideoResult VideoCreate(const VideoGuid* guid, VideoObject** out);
void VideoRelease(VideoObject* dd);  // also releases every surface it still owns
VideoResult VideoGetCaps(VideoObject* dd, VideoCaps* driver, VideoCaps* emulation);
// caps DDSCAPS_VIDEOMEMORY: the whole card; DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM
// and DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM: the texture memories.
VideoResult VideoGetAvailableVidMem(VideoObject* dd, uint32_t caps, uint32_t* total, uint32_t* free);
// The window the screens are shown in. nullptr: the stand-in makes its own
// when it first presents (unless headless).
void VideoSetWindow(SDL_Window* w);
VideoResult VideoSetCooperativeLevel(VideoObject* dd, SDL_Window* w, uint32_t flags);
// Calls fn for each 16-bit display mode matching desc (caps and pixel format
// bit count are honoured) until it returns false.
typedef bool (*VideoModeFn)(const VideoSurfaceDesc* mode, void* ctx);
VideoResult VideoEnumDisplayModes(VideoObject* dd, const VideoSurfaceDesc* desc, VideoModeFn fn, void* ctx);
VideoResult VideoSetDisplayMode(VideoObject* dd, int width, int height, int bits);
VideoResult VideoRestoreDisplayMode(VideoObject* dd);

// ---------------------------------------------------------------------------
// Surfaces.
// ---------------------------------------------------------------------------
// Creates from desc:
//  - DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX with
//    back_buffer_count 1 or 2: the primary of the display mode's size in the
//    screen format, with its chain (the back buffer through GetAttached);
//  - DDSCAPS_ZBUFFER with width, height and zbuffer_bit_depth 16;
//  - DDSCAPS_TEXTURE (+ DDSCAPS_MIPMAP | DDSCAPS_COMPLEX and mip_map_count
//    1..9): a square texture, edge 1..256, in the given pixel format;
//    DDSCAPS_VIDEOMEMORY textures are charged to the budget and give
//    DDERR_OUTOFVIDEOMEMORY once it is used up;
//  - anything else with width, height (and a pixel format, default screen):
//    a plain offscreen surface.
VideoResult VideoCreateSurface(VideoObject* dd, const VideoSurfaceDesc* desc, VideoSurface** out);
// Releases a surface made by VideoCreateSurface (with its chain or mip levels).
// Surfaces got through GetAttached are parts of their parent: releasing them
// does nothing.
void VideoSurfaceRelease(VideoSurface* s);

// Locks the whole surface: desc gets width, height, pitch, pixel format and
// the pixel pointer. DDERR_SURFACELOST while lost; DDERR_WASSTILLDRAWING when
// the setting asks for it.
VideoResult VideoSurfaceLock(VideoSurface* s, VideoSurfaceDesc* desc);
VideoResult VideoSurfaceUnlock(VideoSurface* s);
VideoResult VideoSurfaceGetDesc(VideoSurface* s, VideoSurfaceDesc* desc);
// Rotates the flip chain of a primary and presents the new front buffer.
// With VIDEO_FLIP_PACED the present keeps to the refresh rate (not with the
// dummy driver).
VideoResult VideoSurfaceFlip(VideoSurface* primary, uint32_t flags);
VideoResult VideoSurfaceGetFlipStatus(VideoSurface* s, uint32_t flags);  // always done
// caps DDSCAPS_BACKBUFFER: the back buffer of a primary; DDSCAPS_ZBUFFER: the
// attached z-buffer; DDSCAPS_TEXTURE | DDSCAPS_MIPMAP: the next smaller mip
// level (DDERR_NOTFOUND at the smallest).
VideoResult VideoSurfaceGetAttached(VideoSurface* s, uint32_t caps, VideoSurface** out);
VideoResult VideoSurfaceAddAttached(VideoSurface* s, VideoSurface* zbuffer);
// Clears the lost state of the surface and everything made with it (chain,
// mip levels, attached z-buffer). The contents are undefined afterwards (a
// pattern in debug builds).
VideoResult VideoSurfaceRestore(VideoSurface* s);
// Whole-surface copy between surfaces of the same size and format (each mip
// level of a texture is its own surface; this copies one level).
VideoResult VideoSurfaceBlt(VideoSurface* dest, VideoSurface* src, uint32_t flags);
// Copies the rectangle [x1, x2) x [y1, y2) of src to (x, y) of dest; same format.
VideoResult VideoSurfaceBltFast(VideoSurface* dest, int x, int y, VideoSurface* src, int x1, int y1, int x2, int y2,
                                uint32_t flags);
VideoResult VideoSurfaceSetColorKey(VideoSurface* s, uint32_t flags, uint16_t low, uint16_t high);

// Marks every screen surface and texture of the object lost (window
// minimised or focus lost).
void VideoLoseSurfaces(VideoObject* dd);

// ---------------------------------------------------------------------------
// Textures (the device half uses these).
// ---------------------------------------------------------------------------
// Texture formats offered, in order: RGB 5:6:5, ARGB 1:5:5:5 (alpha pixels),
// ARGB 4:4:4:4 (alpha pixels), less those the settings withhold.
typedef bool (*VideoTextureFormatFn)(const VideoPixelFormat* pf, void* ctx);
VideoResult VideoEnumTextureFormats(VideoObject* dd, VideoTextureFormatFn fn, void* ctx);
// Copies src's whole mip chain into dest's (same edge, format and level count).
VideoResult VideoTextureLoad(VideoSurface* dest, VideoSurface* src);
// A non-zero handle for a texture's top level (the same every time).
uint32_t VideoTextureGetHandle(VideoSurface* texture);
// The texture of a handle, nullptr for 0 or a released one.
VideoSurface* VideoTextureFromHandle(uint32_t handle);
// Bytes of the texture budget: total and still free.
void VideoTextureMemory(VideoObject* dd, uint32_t* total, uint32_t* free);
// A copy of a texture's texels kept elsewhere: fills `level` (the level-th
// surface of the mip chain under `top`, its pixels and pitch set) from it;
// false when it holds no such level.
typedef bool (*VideoTexelSourceFn)(VideoSurface* top, int level, VideoSurface* s);
void VideoSetTexelSource(VideoTexelSourceFn fn);
// Frees the texels of the first `levels` levels of an unlocked texture whose
// copy the texel source holds; lock, copies, loads and restore give them back
// from the source first. False (nothing freed) without a source, or for a
// surface that is no texture top level, lost or locked.
bool VideoTextureDropTexels(VideoSurface* top, int levels);
// Gives every level of the texture of `s` its texels back (DDERR_OUTOFMEMORY
// when they do not fit).
VideoResult VideoTextureTakeTexels(VideoSurface* s);

// ---------------------------------------------------------------------------
// Presentation.
// ---------------------------------------------------------------------------
// Called with every presented frame (after a flip) before it is shown.
typedef void (*VideoPresentFn)(const uint8_t* pixels, int width, int height, int pitch, VideoFormat format, void* ctx);
// test seam: lets tests see each presented frame; the game's own capture needs none
void VideoSetPresentHook(VideoPresentFn fn, void* ctx);
// 16-bit screen pixels (565 or 555) widened to 32-bit 0xFFRRGGBB, each
// channel's top bits repeated into its low ones.
void VideoExpandTo32(const uint8_t* src, int src_pitch, VideoFormat format, int width, int height, uint8_t* dst,
                     int dst_pitch);
// Number of flips presented since the object was made.
uint32_t VideoFrameCount(VideoObject* dd);
// True once a frame has been shown in a window through SDL.
bool VideoShownInWindow(VideoObject* dd);
// True when the last frame went straight into the window's surface (frame
// and window of one size), without a renderer.
bool VideoPresentedDirect(VideoObject* dd);
// True when the last frame of another size than the window's was scaled
// straight into the window's surface, without a renderer.
bool VideoPresentedScaled(VideoObject* dd);
// What the window's renderer draws with: known before one is made only
// whether a graphics driver's device is there.
struct VideoRendererDescription {
  bool gpu_device = true;
  const char* renderer = nullptr;     // SDL's name of the renderer; null before one is made
  uint32_t renderer_flags = 0;        // SDL's renderer flags
  const char* gl_renderer = nullptr;  // an OpenGL renderer's GL_RENDERER
};
// True when the renderer draws in software (no graphics driver, SDL's own
// software renderer, a software OpenGL), so that frames of another size
// than the window's are better scaled straight into the window's surface.
bool VideoRendererIsSoftware(const VideoRendererDescription& d);
// The largest rectangle of a fw x fh frame's shape in an ow x oh output,
// centred: x, y, w, h.
void VideoLetterbox(int fw, int fh, int ow, int oh, int* x, int* y, int* w, int* h);
// True when paced flips of this object are paced (a window on a real
// display; not headless, not the dummy driver).
bool VideoPacingActive(VideoObject* dd);
// Called on lock, flip and flip status in place of the message pump, so that
// the window module can pump events there (nullptr: nothing).
void VideoSetPumpHook(void (*fn)());
void VideoPump();
