#pragma once
/*
 * tulvex32 services: files, memory, text and numbers, directories, messages,
 * timing and loading of functions from other modules.
 *
 * Conventions:
 *   - Paths are host paths; the directory separator is '/'.
 *   - Every function that writes into a caller's buffer takes its size in
 *     bytes, terminator included, and cuts the text to fit.
 *   - Number formatting and reading never depend on the process's locale.
 */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "tulvex32/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- files ---------------------------------------------------------------
 * ftsOpen takes the host's open flags and permission bits (O_CREAT | O_RDWR,
 * O_RDWR, O_RDONLY ...; files made get `mode` under the umask) and returns a
 * descriptor, negative on failure. The descriptor is opened close-on-exec. */
TULVEX32_API int ftsOpen(const char* path, int flags, int mode);
/* A second descriptor of the same open file; -1 on failure. */
TULVEX32_API int ftDup(int fd);
/* 0 when closed. */
TULVEX32_API int ftClose(int fd);
/* 0 when the file was removed. */
TULVEX32_API int ftUnlink(const char* path);
/* A stream, or null. */
TULVEX32_API FILE* ftFopen(const char* path, const char* mode);
/* A stream reading the regular file at `path` (a link to one included), or
 * null. The open never blocks: a FIFO, a device, a directory or any other
 * file that is not regular is refused (errno EINVAL). */
TULVEX32_API FILE* ftFopenRegular(const char* path);
/* A stream writing `path`, made (0666 under the umask) or emptied first, or
 * null. The open never blocks: a FIFO without a reader is refused. */
TULVEX32_API FILE* ftFcreate(const char* path);
TULVEX32_API int ftFclose(FILE* stream);
/* 0 when the file was removed. */
TULVEX32_API int ftRemove(const char* path);
/* Nonzero when a file (of any kind) exists at `path`. */
TULVEX32_API int ffile_exists(const char* path);
/* Copies the bytes of `from` to `to`, replacing `to` (written to a temporary
 * file beside it and renamed, so `to` is never left half-written). 1 on
 * success, 0 on failure. */
TULVEX32_API int compiler_copy_file(const char* from, const char* to);

/* ---- memory -------------------------------------------------------------
 * zq_falloc gives a zero-filled buffer of `size` bytes and its handle (the
 * buffer's address); null on failure. zq_ffree and zq_free release it; a null
 * handle is ignored. */
TULVEX32_API void* zq_falloc(size_t size, void** handle);
TULVEX32_API void zq_ffree(void* handle);
TULVEX32_API void zq_free(void* handle);

/* ---- text and numbers --------------------------------------------------- */

/* Removes spaces, tabs and carriage returns from both ends, in place; returns
 * `text`. */
TULVEX32_API char* text_remove_initial_and_trailing_blanks(char* text);
/* Copies `from` into `to` (capacity `capacity`) with ASCII letters lowered. */
TULVEX32_API void text_to_lower_new(const char* from, char* to, size_t capacity);
/* 0 and the number when the text, blanks around it allowed, is a decimal
 * number: optional sign, digits with an optional point and fraction (or a
 * point and digits), optional exponent. Anything else (inf, nan, hexadecimal
 * forms, trailing characters) gives a non-zero result and leaves `number`. */
TULVEX32_API int convert_todouble(const char* text, double* number);
/* The shortest text that reads back as the same number (2.5 -> "2.5",
 * 1e38 -> "1e+38"), cut to `capacity`; 32 bytes always suffice. Returns
 * `buffer`. */
TULVEX32_API char* compiler_float_to_string(double number, char* buffer, size_t capacity);
/* Non-zero for the empty text and for the no-number value (1e38) as
 * compiler_float_to_string writes it. */
TULVEX32_API int str_no_value(const char* text);
/* printf-style formatting of one number in the C locale. `format` is a fixed
 * format of the calling code with exactly one floating conversion, never
 * outside input. Returns the length written, negative on failure (an error of
 * the format or a text that did not fit in `capacity`). */
TULVEX32_API int ft_format_number(char* buffer, size_t capacity, const char* format, double number);

/* ---- directories -------------------------------------------------------- */

/* Fills `list` (capacity `capacity`) with a list text of the base names, each
 * once and in name order, of the directory's files of `category`: ".wfz" for
 * container files, "d0" for files ending in ".d01" to ".d05". Extensions match
 * in any letter case. A name that does not fit ends the list. Returns the
 * number of names listed, -1 when the directory cannot be read. */
TULVEX32_API int dir_get_dir_filecategorylist_s(const char* directory, char* list, const char* category,
                                                size_t capacity);
/* Makes `directory` the working directory; 0 on success. */
TULVEX32_API int dir_change_dir(const char* directory);

/* ---- messages ------------------------------------------------------------
 * m_printf formats like printf and hands the finished message to the message
 * handler; by default it is written to standard error followed by a line end.
 * Messages made from caller data are always passed to a fixed format
 * (m_printf("%s", text)). A null handler restores the default. */
typedef void (*m_message_handler)(const char* message, void* context);
TULVEX32_API void m_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
TULVEX32_API void m_set_message_handler(m_message_handler handler, void* context);

/* ---- timing --------------------------------------------------------------
 * TimerOn starts timing one call of `operation` under `tag` (both texts are
 * copied on their first use) and returns a handle for TimerOff, which adds the
 * elapsed time and one call to the totals of that tag and operation. Further
 * arguments of TimerOn are accepted and ignored. TimerEnd stops every running
 * timer and clears the totals. A timed call costs well under a microsecond. */
typedef void (*timer_total_callback)(const char* tag, const char* operation, long long calls,
                                     double seconds, void* context);
TULVEX32_API int TimerOn(const char* tag, const char* operation, ...);
TULVEX32_API void TimerOff(int handle);
TULVEX32_API void TimerEnd(void);
/* Calls `callback` once per tag and operation timed so far, in name order. */
TULVEX32_API void TimerForEachTotal(timer_total_callback callback, void* context);

/* ---- functions of other modules ------------------------------------------
 * Loads `module` with the dynamic loader (a bare name is searched as the
 * loader searches) and looks `function` up. Returns the function and its
 * module's handle in `*handle`, or null (with `*handle` null) when either
 * cannot be found. ZqDllFree unloads a module so loaded. */
TULVEX32_API void* ZqDllGetFunction(const char* module, const char* function, void** handle);
TULVEX32_API void ZqDllFree(void* handle);

#ifdef __cplusplus
}

/* Splits a path into directory, object-file name (base name without its
 * extension) and file name (base name with extension). Call FTParse first;
 * each copy function cuts to its buffer's capacity (512 bytes by default). */
class TULVEX32_API FTFilePathParser {
 public:
  explicit FTFilePathParser(const char* path);
  void FTParse();
  void FTDirectory(char* out, size_t capacity = 512) const;
  void FTDOFile(char* out, size_t capacity = 512) const;
  void FTFile(char* out, size_t capacity = 512) const;

 private:
  char path_[512];
  size_t directory_end_ = 0;  // length of the directory part, separator excluded
  size_t name_start_ = 0;     // where the base name starts
  size_t extension_start_ = 0;
};
#endif
