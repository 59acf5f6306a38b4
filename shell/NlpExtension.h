// NlpExtension.h - the extension object handed to the host by zvkavedi.
//
// A zero-filled record in its own pool "kavedi extension pool" whose words the host reads
// at fixed positions: version queries (3, 4), destroy (6), the pool (9), the description
// text stored in place (words 10-15) and create instance (16).
#pragma once

#include <cstdint>

#include "nlp_host.h"

struct NlpInstance;

extern "C" {

struct NlpExtension {
  void* reserved0[3];
  int64_t (*interfaceVersion)(NlpExtension* ext, int64_t* a, int64_t* b, int64_t* c);  // 3
  int64_t (*moduleVersion)(NlpExtension* ext, int64_t* a, int64_t* b, int64_t* c);     // 4
  void* reserved5;
  int64_t (*destroy)(NlpExtension* ext);                                                 // 6
  void* reserved7[2];
  NlpHostPool* pool;                                                                     // 9
  char description[48];                                                                  // 10-15
  NlpInstance* (*createInstance)(NlpExtension* ext);                                     // 16
};

// Exports.
__attribute__((visibility("default"))) NlpExtension* zvkavedi(void* ignored, void* parent);
__attribute__((visibility("default"))) int64_t zvvercn1(uint64_t* buffer);

}  // extern "C"

#define NLP_EXT_SLOT(f, pos) \
  static_assert(offsetof(NlpExtension, f) == (pos) * sizeof(void*), "NlpExtension." #f)
NLP_EXT_SLOT(interfaceVersion, 3);
NLP_EXT_SLOT(moduleVersion, 4);
NLP_EXT_SLOT(destroy, 6);
NLP_EXT_SLOT(pool, 9);
NLP_EXT_SLOT(description, 10);
NLP_EXT_SLOT(createInstance, 16);
#undef NLP_EXT_SLOT

// The description text and the size of the build-identification record (words).
#define NLP_EXT_DESCRIPTION "Plimex general nonlinear programming solver"
enum : int32_t { NLP_VERCN_WORDS = 26 };

int64_t nlpExtInterfaceVersion(NlpExtension* ext, int64_t* a, int64_t* b, int64_t* c);
int64_t nlpExtModuleVersion(NlpExtension* ext, int64_t* a, int64_t* b, int64_t* c);
int64_t nlpExtDestroy(NlpExtension* ext);
NlpInstance* nlpExtCreateInstance(NlpExtension* ext);
