// NlpExtension.cpp - the extension object (export zvkavedi), its operations, the creation
// of instances and the build-identification record (export zvvercn1).
//
// The extension lives zero-filled in its own pool "kavedi extension pool"; an instance in
// its own pool "kavedi instance pool" and holds the zvtune handle: no instance exists
// without zvtune.  A failed creation destroys the pool it made and returns null.
#include "shell/NlpExtension.h"

#include <cstring>

#include "core/NlpInstance.h"
#include "eigen/NlpCovWork.h"
#include "shell/nlpInstOps.h"
#include "shell/nlpSolveRoutes.h"

namespace {

// Build identification: texts and values that the record's pointers refer to.
const char kReleaseStamp[] = "V14.0.0";
const char kBuildPath[] = "zvkavedi/build";
const char kEmpty[] = "";
const int64_t kBuildTime = 1797465600;  // 2026-12-17 00:00:00 UTC
const char kSibling1[] = "zvtune";
const int64_t kSibling1Code = 0x0104000000000001;
const char kSibling2[] = "zvtexts2";
const int64_t kSibling2Code = 0x0104000000000002;
const char kVersion[] = "version";
const char kColons[] = "::";
// 65-character blank-padded fields.
const char kHotfix[] = "QEX_VERSION_HOTFIX_NUMBER=0                                      ";
const char kImage[] = "VERCON_IMAGE_DESCRIPTION=zvkavedi 1.4.0                          ";
const char kPlatform[] = "LNX X64";
const char kBuildDate[] = "17DEC2026";
static_assert(sizeof(kHotfix) == 66 && sizeof(kImage) == 66, "65-character fields");

uint64_t word(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The 26 words of the record, in order (built on each call: the pointers are addresses).
void buildRecord(uint64_t out[NLP_VERCN_WORDS]) {
  const uint64_t rec[NLP_VERCN_WORDS] = {
      0,
      (uint64_t(11) << 32) | 1u,  // two 32-bit values: 1, then 11
      0, 0, 0,
      word(kReleaseStamp), word(kBuildPath), word(kEmpty), word(&kBuildTime),
      word(kSibling1), word(&kSibling1Code), word(kSibling2), word(&kSibling2Code),
      word(kVersion), word(kColons), word(kEmpty), word(kHotfix), word(kEmpty),
      word(kImage), word(kPlatform), word(kBuildDate),
      0, 0, 0, 0, 0};
  std::memcpy(out, rec, sizeof rec);
}

// Creates the pool name (zero attributes, the given parent) and a zero-filled object of
// size bytes in it.  Null, with the pool destroyed again, when either fails.
void* newPooledObject(const char* name, void* parent, uint64_t size, NlpHostPool** outPool) {
  NlpHostServices* svc = nlpHostServices;
  *outPool = nullptr;
  if (!svc || !svc->createPool) return nullptr;
  NlpHostAttr3 attr = {};
  NlpHostPool* pool = svc->createPool(svc, &attr, parent, name);
  if (!pool) return nullptr;
  void* obj = pool->allocate(pool, size, NLP_POOL_ZERO);
  if (!obj) {
    pool->destroy(pool);
    return nullptr;
  }
  *outPool = pool;
  return obj;
}

void instanceSlots(NlpInstance* inst) {
  inst->prepare = nlpInstPrepare;
  inst->routes = nlpSolveRoutesReal();
  inst->solve = nlpInstSolve;
  inst->release = nlpInstRelease;
  inst->collectRemoteOutput = nlpInstCollectRemoteOutput;
  inst->covariance = nlpCovarianceMatrix;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) NlpExtension* zvkavedi(void* ignored,
                                                                         void* parent) {
  (void)ignored;
  NlpHostPool* pool = nullptr;
  NlpExtension* ext = static_cast<NlpExtension*>(
      newPooledObject("kavedi extension pool", parent, sizeof(NlpExtension), &pool));
  if (!ext) return nullptr;
  ext->interfaceVersion = nlpExtInterfaceVersion;
  ext->moduleVersion = nlpExtModuleVersion;
  ext->destroy = nlpExtDestroy;
  ext->pool = pool;
  static_assert(sizeof(NLP_EXT_DESCRIPTION) - 1 == 43, "description is 43 characters");
  std::memcpy(ext->description, NLP_EXT_DESCRIPTION, sizeof(NLP_EXT_DESCRIPTION) - 1);
  ext->createInstance = nlpExtCreateInstance;
  return ext;
}

extern "C" __attribute__((visibility("default"))) int64_t zvvercn1(uint64_t* buffer) {
  if (buffer) buildRecord(buffer);
  return 0;
}

int64_t nlpExtInterfaceVersion(NlpExtension*, int64_t* a, int64_t* b, int64_t* c) {
  if (a) *a = 7;
  if (b) *b = 1;
  if (c) *c = 1;
  return 0;
}

int64_t nlpExtModuleVersion(NlpExtension*, int64_t* a, int64_t* b, int64_t* c) {
  if (a) *a = 1;
  if (b) *b = 4;
  if (c) *c = 0;
  return 0;
}

int64_t nlpExtDestroy(NlpExtension* ext) {
  if (ext && ext->pool) ext->pool->destroy(ext->pool);
  return 0;
}

NlpInstance* nlpExtCreateInstance(NlpExtension*) {
  NlpHostServices* svc = nlpHostServices;
  NlpHostPool* pool = nullptr;
  NlpInstance* inst = static_cast<NlpInstance*>(
      newPooledObject("kavedi instance pool", nullptr, sizeof(NlpInstance), &pool));
  if (!inst) return nullptr;
  inst->pool = pool;
  inst->node = -1;
  inst->destroy = nlpInstDestroy;
  if (svc->loadExtension) inst->tuneExt = svc->loadExtension(svc, u"zvtune", 6, 0);
  if (!inst->tuneExt) {
    pool->destroy(pool);  // frees the instance with it
    return nullptr;
  }
  instanceSlots(inst);
  return inst;
}
