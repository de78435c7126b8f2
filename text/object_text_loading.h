#pragma once
// Loading object text files into the current store, one parser per call.

namespace objtext {

// The object file's contents are replaced by the objects of the text file.
// Returns the parser's result: 1 on success, else its code.
int load_text_replacing(const char* object_file, const char* text_path);

// The objects of the text file are added to the existing object file.
// Returns the parser's result: 1 on success, else its code.
int load_text_adding(const char* object_file, const char* text_path);

}  // namespace objtext
