// Function plots, frames and axes.
#include "graphics/graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/draw2d.h"
#include "graphics/font.h"
#include "graphics/graph_local.h"
#include "useful/log.h"

namespace {

int debug_width(const char* text) { return gxDebugTextWidth(text); }
void debug_draw(int x, int y, const char* text, gxColor c) { gxDebugText(x - gxDebugTextWidth(text), y, text, c); }

GraphTextWidthFn g_width = debug_width;
GraphTextDrawFn g_draw = debug_draw;
GraphWatchFn g_watch = nullptr;

// Truncation toward zero of a pixel offset that may be infinite or huge
// (equal range bounds); kept far outside any page instead.
int to_pixel(float v) {
  if (std::isnan(v)) return 0;
  if (v > 1.0e9f) return 1000000000;
  if (v < -1.0e9f) return -1000000000;
  return (int)v;
}

}  // namespace

void GraphSetText(GraphTextWidthFn width, GraphTextDrawFn draw) {
  g_width = width ? width : debug_width;
  g_draw = draw ? draw : debug_draw;
}

void GraphSetWatch(GraphWatchFn watch) { g_watch = watch; }

bool GraphMap(const GraphInfo* info, float x, float y, int* px, int* py) {
  const GraphInfo& g = *info;
  float xr = g.x_max - g.x_min, yr = g.y_max - g.y_min;
  // Equal bounds map every value to the range's start.
  *px = g.x0 + (xr != 0.0f ? to_pixel((float)(g.x1 - g.x0) / xr * (x - g.x_min)) : 0);
  *py = g.y1 + (yr != 0.0f ? to_pixel((float)(g.y0 - g.y1) / yr * (y - g.y_min)) : 0);
  return g.x_min <= x && x <= g.x_max && g.y_min <= y && y <= g.y_max;
}

void GraphPlot(const GraphInfo* info, GraphFn fn, void* user, gxColor colour) {
  ASSERT(info);
  ASSERT(fn);
  if (info->samples < 2) return;
  float step = (info->x_max - info->x_min) / (float)(info->samples - 1);
  float px = info->x_min, py = fn(px, user);
  for (int i = 1; i < info->samples; ++i) {
    float x = px + step;
    float y = fn(x, user);
    int ax, ay, bx, by;
    GraphMap(info, px, py, &ax, &ay);
    GraphMap(info, x, y, &bx, &by);
    if (ay >= info->y0 && ay <= info->y1 && by >= info->y0 && by <= info->y1) gxLine(ax, ay, bx, by, colour);
    px = x;
    py = y;
  }
}

void GraphFrame(const GraphInfo* info, gxColor c) {
  ASSERT(info);
  gxLine(info->x0, info->y0, info->x1, info->y0, c);
  gxLine(info->x1, info->y0, info->x1, info->y1, c);
  gxLine(info->x1, info->y1, info->x0, info->y1, c);
  gxLine(info->x0, info->y1, info->x0, info->y0, c);
}

void GraphLabel(float v, char* out, int n) {
  snprintf(out, (size_t)n, "%0.1f", (double)v);
  if (!strchr(out, '.')) return;
  size_t len = strlen(out);
  while (len > 0 && out[len - 1] == '0') out[--len] = 0;
  if (len > 0 && out[len - 1] == '.') out[--len] = 0;
}

void GraphAxes(const GraphInfo* info, int n, int m, gxColor c) {
  ASSERT(info);
  const GraphInfo& g = *info;
  const float tiny = 1.0f / 8388608.0f;  // 2^-23
  const int h = gxDebugTextHeight();
  int ox, oy;
  GraphMap(info, 0.0f, 0.0f, &ox, &oy);
  gxLine(g.x0, oy, g.x1, oy, c);
  gxLine(ox, g.y0, ox, g.y1, c);
  // Labels keep a clear pixel from the axes, their ticks and each other; one
  // that has no such place is left out.
  struct Box {
    int x1, y1, x2, y2;  // exclusive ends
  };
  std::vector<Box> taken = {{g.x0, oy - 1, g.x1 + 1, oy + 3}, {ox - 1, g.y0, ox + 3, g.y1 + 1}};
  if (g_watch)
    for (const Box& b : taken) g_watch(b.x1, b.y1, b.x2, b.y2, nullptr);
  auto place = [&](int right, int top, const char* text) {
    Box b{right - g_width(text), top, right, top + h};
    for (const Box& t : taken)
      if (b.x1 <= t.x2 && t.x1 <= b.x2 && b.y1 <= t.y2 && t.y1 <= b.y2) return;
    taken.push_back(b);
    g_draw(right, top, text, c);
    if (g_watch) g_watch(b.x1, b.y1, b.x2, b.y2, text);
  };
  char label[64];
  for (int i = 1; i <= n; ++i) {
    int px = g.x0 + to_pixel((float)(g.x1 - g.x0) / (float)n * (float)i);
    gxLine(px, oy - 1, px, oy + 2, c);
    float v = g.x_min + (g.x_max - g.x_min) / (float)n * (float)i;
    if (std::fabs(v) <= tiny) continue;
    GraphLabel(v, label, sizeof label);
    // Centred under its tick, within the plot's width.
    int wl = g_width(label);
    int right = std::max(std::min(px + wl / 2, g.x1 + 1), g.x0 + wl);
    place(right, oy + 4, label);
  }
  if (m < 0) return;
  // With no divisions only the top tick (y_max) is drawn.
  int last = m > 0 ? m : 0;
  for (int i = 0; i <= last; ++i) {
    int py = m > 0 ? g.y0 + to_pixel((float)(g.y1 - g.y0) / (float)m * (float)i) : g.y0;
    gxLine(ox - 1, py, ox + 2, py, c);
    float v = m > 0 ? g.y_max + (g.y_min - g.y_max) / (float)m * (float)i : g.y_max;
    if (std::fabs(v) <= tiny) continue;
    GraphLabel(v, label, sizeof label);
    // Beside its tick, within the plot's height where it has one.
    int top = py - h / 2;
    if (g.y1 + 1 - g.y0 >= h) top = std::min(std::max(top, g.y0), g.y1 + 1 - h);
    place(ox - 3, top, label);
  }
}
