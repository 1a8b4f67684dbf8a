// Track objects with models: their own, or the graphics tree's dyno models.
#include "race/wobj.h"

#include <cstring>

#include "graphics/graphics_api.h"
#include "race/graf.h"
#include "useful/log.h"

// Gives track objects a model to draw at their place, either loaded by name and destroyed here or
// borrowed from the graphics tree; an object without a model draws nothing.
ModelWobject::ModelWobject(const unsigned char* record, const char* model_name) {
  model = mrModelLoad(model_name);
  if (!model) LogReport("Track object: no model %.40s", model_name);
  Register(record);
}

ModelWobject::~ModelWobject() {
  if (model) mrModelDestroy(model);
}

void ModelWobject::Draw() {
  if (model) mrModelDraw(model, &place);
}

WobbleObject::WobbleObject(const unsigned char* record) {
  int32_t id;
  // Copied bytewise, since the record is raw bytes that need not be aligned.
  memcpy(&id, record + 24, sizeof id);
  model = GrafGetDynoModel(id);
  Register(record);
}

void WobbleObject::Draw() {
  if (model) mrModelDraw(model, &place);
}
