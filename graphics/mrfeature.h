// Render features (bits, blend modes, a stack of saved states) and the
// flush of the render-state cache, which sends only changed states.
#pragma once

enum {
  MR_LIGHTING = 1,
  MR_FEATURE_2 = 2,
  MR_SPECULAR = 4,
  MR_FEATURE_8 = 8,
  MR_FILTER = 16,
  MR_MIPMAP = 32,
  MR_FOG = 64,
  MR_ZTEST = 128,
  MR_ZWRITE = 256,
  MR_MIRROR = 512,
  MR_WRAP_U = 1024,
  MR_WRAP_V = 2048,
};

enum { MR_BLEND_NORMAL = 1, MR_BLEND_ADD = 2, MR_BLEND_MULTIPLY = 4 };

void mrFeatureOn(int bit);
void mrFeatureOff(int bit);
bool mrFeatureIsOn(int bit);
void mrSetBlend(int mode);
void mrFeaturePush();
void mrFeaturePop();
void rsFlush();
