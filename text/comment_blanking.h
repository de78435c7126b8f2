#pragma once
// Comment blanking of object text files.
//
// Writes a copy of a text file in which every comment (slash-star up to the
// next star-slash, not nested) is replaced by blanks, keeping line feeds and
// carriage returns, so that the copy has the lines of the original. The copy
// ends after the first byte 26 of the input or at its end, and is closed by
// one byte 26 of its own.
//
// Rules, applied byte by byte with the previous byte remembered (also inside
// comments):
//   outside a comment  a held-back '/' is written unless the byte is '*';
//                      a '/' is held back; a '*' after a '/' opens a comment
//                      and is written, with the held '/', as two blanks;
//                      every other byte is written unchanged.
//   inside a comment   a '/' after a '*' closes it and is written as a blank;
//                      line feeds and carriage returns are written unchanged,
//                      every other byte as a blank. The '*' that opened a
//                      comment may also close it: "/*/" is a whole comment.
//   at the end         a held-back '/' is written, then byte 26.

namespace objtext {

// The byte that ends an object text file (and its blanked copy).
inline constexpr int kEndOfTextByte = 26;

// Makes `copy_path` the comment-blanked copy of `text_path`. Reading and
// writing stream in fixed-size blocks. False when `text_path` is no regular
// file, when either file cannot be opened (no open blocks, not even on a
// FIFO), or as soon as a block of the copy cannot be written; no copy is left
// then.
bool blank_comments(const char* text_path, const char* copy_path);

}  // namespace objtext
