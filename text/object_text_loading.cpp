/*
 * Runs each load on a fresh ObParser, because a pass leaves its counts, error code and open-value
 * flag behind.
 */
#include "text/object_text_loading.h"

#include "objstore/object_text.h"

namespace objtext {

int load_text_replacing(const char* object_file, const char* text_path) {
  ObParser parser;
  return parser.TranslateOb(text_path, object_file);
}

int load_text_adding(const char* object_file, const char* text_path) {
  ObParser parser;
  return parser.AddOb(text_path, object_file);
}

}  // namespace objtext
