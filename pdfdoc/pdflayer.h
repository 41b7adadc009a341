// The document layer's flat interface: the only way the rest of the program reaches PDF documents.
//
// Contract
// - Call PDLLibraryEntry(module, 1, 0) before anything else; later calls find the layer ready and change
//   nothing. Until then every other function fails with 0.
// - Every function returns a 32-bit integer and 0 always means failure. An InstanceID that names no live
//   instance (never created, or already released) makes a function return 0 and do nothing else.
// - PDLCreateInstance gives a new nonzero InstanceID. The caller owns that instance and frees it, with
//   every document opened in it, by PDLReleaseInstance. IDs are not reused within a process, so a stale ID
//   never reaches a newer instance. Releasing twice returns 0 the second time.
// - InstanceID 0 names the default instance, made on first use. It cannot be released through 0; if it is
//   released by its own ID, the next call with 0 makes a fresh default instance.
// - Text arguments are null-terminated UTF-16 (file names, passwords), owned by the caller and read only
//   during the call. A null pointer reads as empty text.
// - PDLOpenFile reads the whole file into memory and closes it before it returns; PDLSaveToFile writes a
//   new file beside the target and renames it over the target only once it is complete. Saving over the
//   file that was opened is therefore safe, and a failed save leaves no file behind.
// - Threads: any thread may call any function; the instance list has its own lock. Different instances
//   may be used on different threads at the same time. One instance must not be used by two threads at
//   once, and must not be released while another call on it is running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdfdoc/pdfmanager.h"

using InstanceID = int32_t;

extern "C" {
// Reason 1 initialises the layer (once per process); reason 0 releases it and every instance.
int32_t PDLLibraryEntry(intptr_t module, int32_t reason, int32_t reserved);
InstanceID PDLCreateInstance();
// 1 when the file was loaded and is now the instance's selected document; else 0, with the instance's
// last error 401 (cannot be read or loaded) or 404 (the password is not accepted).
int32_t PDLOpenFile(InstanceID id, const char16_t* fileName, const char16_t* password);
// Page count of the selected document (the blank document's is 1).
int32_t PDLPageCount(InstanceID id);
// 1 when the selected document was written to the file as a complete PDF file.
int32_t PDLSaveToFile(InstanceID id, const char16_t* fileName);
// 1 when released.
int32_t PDLReleaseInstance(InstanceID id);
}

namespace pdf {

// Bytes handed to a caller by pointer; they stay valid until the instance removes or frees them.
struct TPDFLayerBuffer {
  std::unique_ptr<char[]> Data;
  size_t Length = 0;
};

class TPDFLayerInstance {
 public:
  using CallbackFunction = void (*)(int32_t value, int32_t data);

  TPDFLayerInstance();
  TPDFLayerInstance(const TPDFLayerInstance&) = delete;
  TPDFLayerInstance& operator=(const TPDFLayerInstance&) = delete;

  // Keeps a copy of `bytes` and gives the pointer the caller may hold.
  const char* AddBuffer(std::string_view bytes);
  bool RemoveBuffer(const void* pointer);
  const TPDFLayerBuffer* FindBuffer(const void* pointer) const;
  void NotifyCallback(int32_t value);
  // Text arguments: a buffer this instance handed out, else null-terminated text. WideArgument reads
  // UTF-16; AnsiArgument gives the bytes; ConvertedArgument reads them by StringMode (0 Windows-1252,
  // 1 UTF-8, else empty).
  std::u16string WideArgument(const char16_t* text) const;
  std::string AnsiArgument(const char* text) const;
  std::u16string ConvertedArgument(const char* text) const;

  std::unique_ptr<TPDFLibrary> Library;
  InstanceID ID = 0;  // the instance's identity
  std::string AnsiResult;
  std::u16string WideResult;
  std::vector<TPDFLayerBuffer> Buffers;
  int32_t StringMode = 0;
  CallbackFunction Callback = nullptr;
  int32_t CallbackData = 0;
};

// Initialisation and release of the layer (what PDLLibraryEntry runs).
void PDLAttach();
void PDLDetach();
// The instance `id` names, or false. ID 0 gives the default instance, making it when needed.
bool FindInstance(InstanceID id, TPDFLayerInstance*& instance);
// The IDs in the instance list's slots, 0 for an empty slot.
std::vector<InstanceID> InstanceSlots();

}  // namespace pdf
