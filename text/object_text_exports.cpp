// Exported entry points of the text loader.
#include "objstore/current_store.h"
#include "objstore/fixed_signature.h"
#include "objstore/object_text.h"
#include "text/object_text_loading.h"

extern "C" {

// Reduces the parser's codes to 1 for success and 0 for any failure.
int _zq_ld_50(const char* file, const char* textPath) {
  return objtext::load_text_replacing(file, textPath) == OB_TEXT_LOADED ? 1 : 0;
}

int _zq_ld_53(const char* file, const char* textPath) {
  return objtext::load_text_adding(file, textPath) == OB_TEXT_LOADED ? 1 : 0;
}

// Takes the text path first and returns 0 for success. OB_TEXT_FAILED is too general to pass on,
// so the store's own error replaces it, or OB_TEXT_CANNOT_OPEN when the store has none.
int _zq_af3_1(const char* textPath, const char* file) {
  const int result = objtext::load_text_replacing(file, textPath);
  if (result == OB_TEXT_LOADED) return 0;
  if (result != OB_TEXT_FAILED) return result;
  const int store_error = _zq_ld_55();
  return store_error != 0 ? store_error : OB_TEXT_CANNOT_OPEN;
}

}  // extern "C"
