#pragma once
// The status codes of the storage engine: the one table of every negative
// value an isam_ operation can return. Zero and positive results are success
// (0, or the instance, file or index slot number produced).
//
// Damaged files. Bytes read from an engine file are outside input: every
// value that sizes a transfer, indexes a buffer or steers a descent is
// checked where it is read, and a bad one gives the status nearest in meaning:
//
//   damage                                                  status
//   ------------------------------------------------------  -----------------------
//   node entry count above its maximum, unknown node type,   kNodeReadShort (-1019)
//     non-root node with no entries
//   child or root pointer outside the nodes of the file      kNodeSeekRead (-1018)
//   descent deeper than the path stack (49 branch levels)    kBranchWithoutChild (-1032)
//   walk by key (next or previous, one direction) longer     kKeyWalkGoesRound (-1033)
//     than the entries the index file can hold: the tree
//     leads back to nodes met before; the cursor is dropped
//   record length 0, above 65000, or above the record        kRecordHeaderShort (-1029)
//     capacity the caller declared
//   record running past the end of the file                  kRecordReadShort (-1027)
//   key descriptor with impossible sizes (segments, lengths, kDescriptorReadShort (-1020)
//     node size too small for its entries, root outside the
//     file), or one that changed its shape under shared use
//   key count at offset 4 outside 0..8                       kKeyCountReadShort (-3006)
//   data file header with a negative count, a record length  kHeaderReadShort (-1013)
//     outside -1 and 1..65499, an end offset before the
//     first record or beyond the end of the file, a deleted
//     count above the record count, or a fixed record length
//     above the record capacity the caller declared (at open,
//     isam_set_record_capacity, recover and every add)
//   header counts at their limit: an add that would raise    kHeaderReadShort (-1013)
//     the record count or the end offset past 2^31 - 1, a
//     delete that would raise the deleted count past the
//     record count (refused before anything is written)
//
// Recovery does not fail on a damaged tail: it keeps the records up to the
// last whole one (isam_recover_data_file in engine/isam.h).
namespace isam {

enum Status : int {
  kOk = 0,
  kDataFileExists = -1,           // the data file to be created already exists
  kDataFileMissing = -2,          // the data file to open does not exist
  kIndexFileMissing = -3,         // the index file to open does not exist
  kAtLastRecord = -4,             // file-order reading is already at the last record
  kNoRecordsForKey = -9,          // the data file holds no records (first or last by key)
  kNoCursor = -10,                // no current key position, or the key has no cursor
  kEndOfKeys = -11,               // end of the key order, or no records (next by key)
  kBeginningOfKeys = -12,         // beginning of the key order (previous by key)
  kKeyNotFound = -13,             // no key equal to the key value
  kNoRecords = -17,               // the data file holds no records (first in file order)
  kNoDeletedRecords = -19,        // nothing to compact
  kAlreadyDeleted = -21,          // the record is already marked deleted
  kKeyPartNotFound = -29,         // no key whose leading parts equal the key value
  kRecoverFileMissing = -30,      // the data file to recover does not exist
  kBadRecordLength = -50,         // record length outside 1..65499 and not -1
  kInstanceNotOpen = -51,         // the instance was never opened
  kNoFreeFileEntry = -52,         // all 200 file entries are in use
  kBadNodeOrder = -53,            // node order outside 2..32000
  kBadStringLength = -55,         // string segment length outside 1..256
  kBadSegmentType = -56,          // unknown segment type letter
  kIndexFileExists = -57,         // the index file to be created already exists
  kBadSegmentCount = -58,         // segment count outside 1..20
  kBadSegmentOffset = -59,        // segment offset above 65500
  kTooManyIndexes = -60,          // the data file already has 5 index files
  kBadFileNumber = -61,           // file number outside 0..199
  kFileNotOpen = -62,             // file number not open
  kNoMemoryIndexHandle = -63,
  kNodeTooLarge = -64,            // node size above 65500
  kBadKeyFlag = -65,              // key flag other than y, Y, n, N
  kNoMemoryDescriptor = -66,
  kNoMemoryRootCopy = -67,
  kNoMemoryCurrentNode = -68,
  kNoMemoryWorkBuffers = -69,     // the previous work buffers stay
  kBadIndexSlot = -70,            // index slot outside 0..4
  kIndexSlotFree = -71,           // index slot not in use
  kBadSignatureLetters = -72,     // the three signature letters differ
  kBadWriteLength = -73,          // record length outside 1..65000 on write
  kNoMemoryPathStack = -74,
  kNoMemorySeparator = -75,
  kNoFileCursor = -76,            // the file-order cursor has no current record
  kDataCloseFailed = -82,
  kIndexCloseFailed = -83,
  kPartCountOutOfRange = -91,     // part count outside 1..segment count
  kBadPartLength = -92,           // string part length 0 or longer than its segment
  kTruncateFailed = -96,
  kBadSharingMode = -200,         // sharing mode letter other than y, Y, n, N
  kLockAccessDenied = -201,
  kLockInvalid = -203,
  kLockRefused = -204,
  kSharingAlreadyOn = -206,
  kNoMemoryLockTable = -207,
  kTellFailed = -208,             // the current file position cannot be told
  kUnlockNoneHeld = -209,
  kUnlockNotHeld = -210,
  kTooManyRegions = -211,         // five regions already held for this file and class
  kChangedByOtherUser = -212,     // the data file changed since its header was read
  kTooManyKeys = -217,            // more than 8 keys
  kFieldWriteShort = -218,
  kFieldAreaTooLong = -219,       // field definitions longer than 65000 bytes
  kDuplicateKey = -222,
  kNoSharingSupport = -223,
  kNoMemorySavedPath = -300,
  kBadKeyNumber = -301,           // key number not below the key count
  kBadSignatureVersion = -302,    // signature byte: high nibble not 2
  kBadSignatureRevision = -303,   // signature byte: low nibble not 0
  kHeaderSeekWrite = -304,
  kFirstRepositionFailed = -307,  // back at the first key, and positioning on it failed
  kLastRepositionFailed = -308,   // at the last key, and positioning on it failed
  kDataCreateFailed = -1000,
  kSignatureSeekWrite = -1001,
  kSignatureWriteShort = -1002,
  kHeaderSeekRead = -1003,
  kHeaderWriteShort = -1004,
  kIndexCreateFailed = -1005,
  kNoMemoryRestoreA = -1006,      // the instance is left without work buffers
  kNoMemoryRestoreB = -1007,      // the instance is left without work buffer B
  kDescriptorSeekWrite = -1008,
  kNodeSeekWrite = -1010,
  kNodeWriteShort = -1011,
  kDataOpenFailed = -1012,
  kHeaderReadShort = -1013,
  kSignatureSeekRead = -1014,
  kSignatureReadShort = -1015,
  kIndexOpenFailed = -1016,
  kDescriptorSeekRead = -1017,
  kNodeSeekRead = -1018,
  kNodeReadShort = -1019,
  kDescriptorReadShort = -1020,
  kDescriptorWriteShort = -1021,
  kRecordSeekWrite = -1022,
  kRecordFirstPieceWriteShort = -1024,
  kRecordWriteShort = -1025,      // header, data up to 32500 bytes, second piece, delete mark
  kRecordFirstPieceReadShort = -1026,
  kRecordReadShort = -1027,       // data up to 32500 bytes, or the second piece
  kRecordHeaderSeek = -1028,
  kRecordHeaderShort = -1029,
  kBranchWithoutChild = -1032,
  kKeyWalkGoesRound = -1033,      // a walk by key went round a damaged tree (no cursor afterwards)
  kDeleteSeekFailed = -1035,
  kRecoverOpenFailed = -1051,
  kRecoverSizeFailed = -1052,
  kPositionNotRestored = -1101,
  kOpenLockRefused = -2919,       // the whole-file lock at data file open was refused
  kKeyCountWriteFailed = -3000,
  kKeyCountSeekRead = -3005,
  kKeyCountReadShort = -3006,
  kNoFreeInstance = -4000,
};

}  // namespace isam
