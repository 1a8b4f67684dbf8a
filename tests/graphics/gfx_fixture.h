// Shared set-up of the graphics tests: the kernel with the heap, the current
// folder in the test's root with the resource module begun there, the video
// stand-in headless, and gx begun.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "graphics/gx.h"
#include "graphics/vid.h"
#include "kernel_fixture.h"
#include "platform/capture.h"
#include "platform/video.h"
#include "testutil.h"
#include "useful/log.h"
#include "useful/resource.h"

namespace gtest_gfx {

inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Log lines also go to stderr, so that death tests can match them.
inline int LogToStderr(const char* text) {
  fprintf(stderr, "%s\n", text);
  LogLines().push_back(text);
  return 0;
}

inline bool Logged(const std::string& text) {
  for (const std::string& l : LogLines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The description of a square mip-mapped texture of 16-bit texels, in video
// or system memory.
inline VideoSurfaceDesc MipTextureDesc(int edge, int levels, VideoFormat f, bool video) {
  VideoSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
  d.width = d.height = (uint32_t)edge;
  d.caps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | (video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  d.mip_map_count = (uint32_t)levels;
  d.pixel_format = VideoPixelFormatOf(f);
  return d;
}

class GfxFixture : public ::testing::Test {
 protected:
  // Settings of the video stand-in for this test (headless always).
  virtual void Configure(VideoSettings* s) {}
  // Whether SetUp begins gx.
  virtual bool BeginGx() { return true; }

  void SetUp() override {
    LogLines().clear();
    kernel_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{false, false, true});
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(kernel_->root().c_str()), 0);
    ASSERT_TRUE(ResourceBegin(".", "."));
    LogInstallHook(LogToStderr);
    VideoSettings s;
    s.headless = true;
    Configure(&s);
    VideoSetSettings(s);
    if (BeginGx()) {
      gxBegin();
      began_ = true;
    }
  }

  void TearDown() override {
    for (Canvas& c : canvases_)
      if (c.info & GX_ALLOC) gxCanvasFree(&c);
    canvases_.clear();
    if (began_) gxEnd();
    LogUninstallHook(LogToStderr);
    ResourceFreeAll();
    ResourceEnd();
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    kernel_.reset();
  }

  // A canvas of the test, freed at the end, filled with `fill` (raw bytes of
  // the format) and made the current page when `page`.
  Canvas* Make(int w, int h, uint8_t format, uint32_t fill = 0, bool page = true) {
    canvases_.emplace_back();
    Canvas* c = &canvases_.back();
    gxCanvasCreate(c, w, h, format);
    Fill(c, fill);
    if (page) gxSetPage(c);
    return c;
  }
  static void Fill(Canvas* c, uint32_t v) {
    for (int y = 0; y < c->hit; ++y)
      for (int x = 0; x < c->wid; ++x) Set(c, x, y, v);
  }
  static uint32_t At(const Canvas* c, int x, int y) {
    const uint8_t* p = gx_pixel_address(c, x, y);
    if (BPP(c->format) == 4) {
      uint32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  }
  static void Set(Canvas* c, int x, int y, uint32_t v) {
    uint8_t* p = gx_pixel_address(c, x, y);
    if (BPP(c->format) == 4) {
      memcpy(p, &v, 4);
    } else {
      uint16_t s = (uint16_t)v;
      memcpy(p, &s, 2);
    }
  }
  // The canvas as text: '.' for `bg`, '#' for anything else; rows joined by '\n'.
  static std::string Picture(const Canvas* c, uint32_t bg = 0) {
    std::string s;
    for (int y = 0; y < c->hit; ++y) {
      for (int x = 0; x < c->wid; ++x) s += At(c, x, y) == bg ? '.' : '#';
      s += '\n';
    }
    return s;
  }
  // Puts a single-resource file into the resource folder.
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ztest::WriteFile(kernel_->file(name), std::string(bytes.begin(), bytes.end()));
  }
  std::string Root() const { return kernel_->root(); }

  std::unique_ptr<ztest::KernelScope> kernel_;
  std::deque<Canvas> canvases_;
  char old_cwd_[4096] = {};
  bool began_ = false;
};

}  // namespace gtest_gfx
