#pragma once
/*
 * objstore: object files written as text, and their parser.
 *
 * The text form
 * -------------
 *   - The input ends at the end of the file or at the first byte 26.
 *   - Comments run from slash-star to the next star-slash, may span lines and
 *     do not nest; they are blanked (every character but line feeds and
 *     carriage returns becomes a blank) before lines are read, so line
 *     numbers stay those of the file. There is no quoting: slash-star inside
 *     a value opens a comment too.
 *   - A line ends at a line feed (a carriage return right before it belongs
 *     to the line end). Everything from the first form feed on is dropped;
 *     blanks (spaces, tabs, carriage returns) around the line are removed.
 *     Lines left empty are skipped but counted. A line longer than 6143
 *     characters is read as several lines of at most 6143 characters, each
 *     counted.
 *   - A line is "name : value", split at its first ':' (further colons
 *     belong to the value); both sides are trimmed. A line that begins with
 *     ':' has an empty name and an empty value, whatever follows.
 *   - The names "object" and "type" are keywords in any letter case; every
 *     other name is a slot name and keeps its case.
 *       object : N    makes N the current object, creating it when it is not
 *                     in the object file (an object already there is reused
 *                     and extended).
 *       type : T      appends T to the current object's type text.
 *       slot : V      adds the slot to the current object; it must not be
 *                     there yet. A non-empty V that reads as a decimal number
 *                     is stored as a number, anything else (the empty text
 *                     included) as a text.
 *   - A value that ends with a comma continues on the next lines: the comma
 *     is removed and the rest trimmed again (a value that is only "," stands
 *     for one blank). Each continuation line has no name; its whole text is
 *     the next piece and continues the value again when it ends in a comma.
 *     The pieces are joined with one line feed and stored as a list text
 *     (kind 'x'), or appended to the type for "type". On the first line of a
 *     multi-line value "object" is not a keyword but an ordinary slot name.
 *
 * Files of one pass, for a text path P whose root R is P cut at its last '.'
 * (all of P when it has none; that '.' may lie in a directory name):
 *   R + ".p0"   the comment-blanked copy the lines are read from; made before
 *               the pass and deleted after it, whatever its outcome.
 *   R + ".obe"  created empty before the pass; deleted after a success; after
 *               a failing line it holds the report, exactly these bytes:
 *                 "\nFATAL ERROR in the following line: (line number L)"
 *                 "\n>>>" current line "<<<"
 *                 "\n     VEM - error C."
 *               where L is the number of lines read (empty ones included),
 *               the current line is the last non-empty line read (trimmed,
 *               comments blanked) and C the result code.
 *   R, R + ".p0" and R + ".obe" must fit in 511 characters; a longer path,
 *   or a text file that is itself named R + ".p0" or R + ".obe", is refused
 *   with OB_TEXT_CANNOT_OPEN before any file is made or changed.
 *
 * Results of ObParser::TranslateOb and ObParser::AddOb:
 *   1   success.
 *   0   the object file does not exist (AddOb), cannot be emptied
 *       (TranslateOb), or its close step failed.
 *   8   the slot is already present in the current object.        (report)
 *   26  the text file or its comment-blanked copy cannot be opened, the
 *       text file is no regular file (a FIFO, a device or a directory is
 *       refused without blocking), or the copy cannot be written whole.
 *   27  the input ends inside a multi-line value.                 (report)
 *   29  a line outside a multi-line value has no ':'.             (report)
 *   30  closing the comment-blanked copy failed.
 *   31  a line outside a multi-line value has an empty name.      (report)
 *   32  a continuation line has a name.                           (report)
 *   33  the error report file cannot be created.
 *   50  the object file refused the line: a store call failed (the store's
 *       error number, _zq_ld_55(), tells why), or the line needs an object
 *       and no "object" line with a name came before it ("type" and slot
 *       lines before the first "object" line, an "object" line without a
 *       name; such lines write nothing into any object).          (report)
 * A pass that stops on a line keeps what the lines before it wrote (for
 * TranslateOb, into the emptied object file); the report is the only record
 * of the line and the code.
 *
 * AddOb first copies the object file into the object file "__tmp1" (the
 * same name for every AddOb of the process). When it fails before its pass
 * (missing or unreadable text file, unopenable copy, failed close step) the
 * object file is restored from that copy; a failing line is not undone.
 * "__tmp1" stays after the call. AddOb into "__tmp1" itself takes no backup.
 *
 * Changes stay in memory like every change of the current store, until a
 * commit writes them. One caller at a time; no exception leaves these
 * functions.
 */
#include <stdio.h>

#include "objstore/export.h"

/* Result codes of the parser (see above). */
enum {
  OB_TEXT_FAILED = 0,
  OB_TEXT_LOADED = 1,
  OB_TEXT_SLOT_PRESENT = 8,
  OB_TEXT_CANNOT_OPEN = 26,
  OB_TEXT_OPEN_VALUE_AT_END = 27,
  OB_TEXT_NO_COLON = 29,
  OB_TEXT_CLOSE_FAILED = 30,
  OB_TEXT_EMPTY_NAME = 31,
  OB_TEXT_NAMED_CONTINUATION = 32,
  OB_TEXT_REPORT_NOT_CREATED = 33,
  OB_TEXT_STORE_REFUSED = 50
};

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <string>

/* Reads one text file into an object file of the current store. A parser
 * serves one pass: make it, call TranslateOb or AddOb once, destroy it. */
class OBJSTORE_API ObParser {
 public:
  /* All texts empty, all streams null, flag, error code and line count 0. */
  ObParser();
  /* Copies every field; the copy shares the original's open streams. */
  ObParser(const ObParser& other);
  ObParser& operator=(const ObParser& other);
  /* Forgets the streams without closing them. */
  ~ObParser();

  /* Replaces the contents of `objectFile` with the objects of the text file
   * `textPath`. Result: 1 or a code listed above. */
  int TranslateOb(const char* textPath, const char* objectFile);
  /* Adds the objects of the text file to the existing `objectFile`, after
   * copying it into "__tmp1". Result: 1 or a code listed above. */
  int AddOb(const char* textPath, const char* objectFile);

  /* The held texts, valid until that field next changes. */
  const char* CurLine() const;
  const char* CurFile() const;
  const char* CurObject() const;
  const char* CurSlot() const;
  const char* CurValue() const;
  const char* CurErrorFile() const;
  FILE* GetInFile() const;
  FILE* GetOutFile() const;

  /* Each replaces its field with a copy of the text (null: the empty text). */
  void SetCurrentLine(const char* text);
  void SetFile(const char* text);
  void SetObject(const char* text);
  void SetSlot(const char* text);
  void SetInFileName(const char* text);
  void SetErrorFile(const char* text);
  /* Replaces the current value while no multi-line value is open, and appends
   * the text to it while one is. */
  void SetValue(const char* text);
  /* Store the stream; a null stream leaves the field as it was. */
  void SetInFile(FILE* stream);
  void SetOutFile(FILE* stream);

 private:
  /* Reads and interprets lines until the input ends or a line fails; then
   * ReadError. Result: 0 or the failure code. */
  int Process();
  /* Reads the next non-empty line into the current line; 0 at the end of
   * the input, else 1. */
  int ProcessLine();
  /* Interprets the current line; 1 lets the pass go on. */
  int ProcessObject();
  /* Splits `line` (at most 6143 characters) into `name` and `value`, buffers
   * of 6144 bytes each; 1 on success, 0 for a line without ':' outside a
   * multi-line value. */
  int Parse_to_get_two_sides(const char* line, char* name, char* value);
  /* Ends the pass: writes the report for a recorded code or an open value,
   * or closes and deletes the report file. Result: 0 or the code. */
  int ReadError();
  /* Writes the three report lines for `code`, closes the report; `code`. */
  int WriteErrorreport(int code);
  /* `path` cut at its last '.' into `root` (capacity bytes); false when the
   * root does not fit. */
  static bool GetRootFileName(const char* path, char* root, std::size_t capacity);
  /* Writes the comment-blanked copy of `textPath` into `copyPath`; 1 when
   * the copy was made. */
  static int ZeroPass(const char* textPath, const char* copyPath);
  /* Copies the object file into "__tmp1"; 1 when a backup was made. */
  int DoBackup();
  /* Makes the object file hold again exactly what "__tmp1" holds. */
  void Recover();

  std::string current_line_;
  FILE* input_stream_;
  FILE* output_stream_;
  FILE* report_stream_;
  std::string object_file_;
  std::string current_object_;
  std::string current_slot_;
  std::string current_value_;
  std::string input_file_name_;
  std::string error_file_name_;
  unsigned char value_open_;
  std::int32_t error_code_;
  std::int32_t line_count_;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the text file `textPath` into the object file `file`, emptied first
 * (ObParser::TranslateOb). 1 on success, else 0: the reason is only in the
 * report file beside the text file. */
OBJSTORE_API int _zq_ld_50(const char* file, const char* textPath);
/* Adds the text file `textPath` to the existing object file `file`
 * (ObParser::AddOb). 1 on success, else 0. */
OBJSTORE_API int _zq_ld_53(const char* file, const char* textPath);

#ifdef __cplusplus
}
#endif
