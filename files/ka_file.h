// cKaFile, the file object behind the a-file: one file named by its full
// path, written through a platform handle without a buffer of its own, and
// AFile, the one instance the dialogue uses.
//
// States: nameless (no path, closed), named and closed, open (valid handle).
// Every operation returns 1 for success and 0 for failure and leaves the
// platform's error code of a failure in errorCode (0 after a success).
#pragma once

#include <cstdint>

#include "support/platform.h"

class cKaFile {
 public:
  cKaFile();
  cKaFile(const cKaFile&) = delete;
  cKaFile& operator=(const cKaFile&) = delete;
  virtual ~cKaFile();

  // Closes the file; with retainPath 0 also forgets the path and re-arms the
  // failure report. Returns the result of Close.
  virtual int32_t Reset(int32_t retainPath);
  // Flushes and closes; the path stays.
  virtual int32_t Close();
  // Closes, then opens path for reading and writing (created when missing,
  // content kept, shared for reading only).
  virtual int32_t Open();
  // Shows the "FILE HANDLING ERROR" box for this file; nothing without a caption.
  virtual void ShowFileError(const char* caption, const char* errorText);

  int32_t IsOpen() const;
  // 1 when the file lost data since it was named: a failed empty, write,
  // flush or close was reported.
  int32_t LostData() const { return lossReported_ ? 1 : 0; }
  // Turns a typed name and a default extension into the full path to open;
  // the object ends closed, and nameless on failure. In path_resolution.cpp.
  int32_t ResolvePath(const char16_t* name, const char16_t* defaultExtension);
  // Open; on failure shows the box under caption (when given). The caption is
  // kept for the one report per run of a later failed write, flush or close.
  int32_t OpenOrCreate(const char* caption);
  // Ends the file at the current position (right after opening: empties it).
  int32_t Truncate();
  // Writes count bytes at the current position; nothing on a closed object.
  int32_t WriteData(const void* data, uint32_t count);
  // Writes text and CR LF in one platform write.
  int32_t WriteLine(const char* text);
  int32_t Flush();

  char16_t* path = nullptr;  // owned; null when nameless
  PlatformHandle handle;
  uint32_t errorCode = 0;

 private:
  int32_t RecordError();
  int32_t ClearError();
  // Tells the user once per run that the file lost data: what names the
  // failed step, errorCode the reason (reasonWithoutCode when it is 0).
  void ReportDataLoss(const char* what, const char* reasonWithoutCode);

  char* reportCaption_ = nullptr;  // owned copy of the caption OpenOrCreate got
  bool lossReported_ = false;
  bool writesStopped_ = false;  // a write failed: later writes of the run are skipped
  uint32_t stopCode_ = 0;       // the code of the write that failed
};

extern cKaFile AFile;
