/*
 * Keeps a process-wide list of instances behind one mutex and serves the flat C entry points from
 * it. PDLLibraryEntry attaches or detaches the list, and until it is attached every lookup,
 * creation and release returns 0. Each entry point resolves its InstanceID through FindInstance,
 * turns its text arguments into owned strings and then calls the instance's TPDFLibrary. An
 * instance also keeps buffers it hands out by pointer, so a text argument may be one of those
 * buffers or plain null-terminated text.
 */
#include "pdfdoc/pdflayer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pdfdoc/encoding.h"

namespace pdf {

namespace {

// Slot 0 holds the default instance; emptied slots are reused by later instances.
struct InstanceList {
  // Held for every read or change of attached, slots and lastID; the instance a lookup returns is
  // used after the lock is dropped.
  std::mutex lock;
  // Set by PDLAttach and cleared by PDLDetach; while it is false, every lookup, creation and
  // release returns 0.
  bool attached = false;
  std::vector<std::unique_ptr<TPDFLayerInstance>> slots;
  // IDs count up from 1 and skip 0, so a released ID names nothing afterwards.
  uint32_t lastID = 0;
};

// A function-local static, so the list is built on first use whatever the order of static
// initialisation.
InstanceList& Layer() {
  static InstanceList list;
  return list;
}

// Under the lock.
std::unique_ptr<TPDFLayerInstance> NewInstance(InstanceList& list) {
  auto instance = std::make_unique<TPDFLayerInstance>();
  // The loop repeats only when the counter comes round to 0, so no instance is given ID 0, which
  // names the default instance.
  do {
    ++list.lastID;
  } while (static_cast<InstanceID>(list.lastID) == 0);
  instance->ID = static_cast<InstanceID>(list.lastID);
  return instance;
}

// Windows-1252 for 0x80..0x9F; the other bytes are their own code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::u16string FromCp1252(const std::string& bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    // Example: byte 0x80 maps through index 0 to U+20AC, while 0xE9 stays U+00E9.
    text += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return text;
}

}  // namespace

TPDFLayerInstance::TPDFLayerInstance() : Library(std::make_unique<TPDFLibrary>()) {}

const char* TPDFLayerInstance::AddBuffer(std::string_view bytes) {
  TPDFLayerBuffer buffer;
  // One byte beyond the copy is allocated, and make_unique value-initialises it to 0, so the
  // stored bytes are also null-terminated.
  buffer.Data = std::make_unique<char[]>(bytes.size() + 1);
  std::memcpy(buffer.Data.get(), bytes.data(), bytes.size());
  buffer.Length = bytes.size();
  Buffers.push_back(std::move(buffer));
  // The returned pointer stays valid when Buffers grows, because the vector moves only the
  // unique_ptr and not the bytes it owns.
  return Buffers.back().Data.get();
}

// Frees a buffer only when given the exact start pointer AddBuffer returned; any other pointer,
// including one into a buffer's middle, returns false and frees nothing.
bool TPDFLayerInstance::RemoveBuffer(const void* pointer) {
  auto it = std::find_if(Buffers.begin(), Buffers.end(),
                         [&](const TPDFLayerBuffer& b) { return b.Data.get() == pointer; });
  if (it == Buffers.end()) return false;
  Buffers.erase(it);
  return true;
}

const TPDFLayerBuffer* TPDFLayerInstance::FindBuffer(const void* pointer) const {
  auto it = std::find_if(Buffers.begin(), Buffers.end(),
                         [&](const TPDFLayerBuffer& b) { return b.Data.get() == pointer; });
  return it == Buffers.end() ? nullptr : &*it;
}

void TPDFLayerInstance::NotifyCallback(int32_t value) {
  if (Callback) Callback(value, CallbackData);
}

std::u16string TPDFLayerInstance::WideArgument(const char16_t* text) const {
  if (!text) return {};
  if (const TPDFLayerBuffer* buffer = FindBuffer(text)) {
    // A buffer carries a known length, so embedded zeros survive the copy; Length / 2 drops an odd
    // trailing byte, so 7 bytes give 3 UTF-16 units.
    std::u16string result(buffer->Length / 2, u'\0');
    std::memcpy(result.data(), buffer->Data.get(), result.size() * 2);
    return result;
  }
  // Not one of this instance's buffers, so the text is read up to its first zero unit.
  return std::u16string(text);
}

std::string TPDFLayerInstance::AnsiArgument(const char* text) const {
  if (!text) return {};
  if (const TPDFLayerBuffer* buffer = FindBuffer(text)) return std::string(buffer->Data.get(), buffer->Length);
  return std::string(text);
}

std::u16string TPDFLayerInstance::ConvertedArgument(const char* text) const {
  const std::string bytes = AnsiArgument(text);
  switch (StringMode) {
    case 0:
      return FromCp1252(bytes);
    case 1:
      return UTF8ToWide(bytes);
    default:
      return {};
  }
}

void PDLAttach() {
  InstanceList& list = Layer();
  std::lock_guard guard(list.lock);
  // A second attach returns here and keeps the existing instances.
  if (list.attached) return;
  list.slots.clear();
  list.attached = true;
}

void PDLDetach() {
  InstanceList& list = Layer();
  std::lock_guard guard(list.lock);
  while (!list.slots.empty()) list.slots.pop_back();
  list.attached = false;
}

bool FindInstance(InstanceID id, TPDFLayerInstance*& instance) {
  instance = nullptr;
  InstanceList& list = Layer();
  std::lock_guard guard(list.lock);
  if (!list.attached) return false;
  // ID 0 makes the default instance on first use, which consumes the next ID, and remakes it here
  // after it has been released.
  if (id == 0) {
    if (list.slots.empty()) list.slots.emplace_back();
    if (!list.slots[0]) list.slots[0] = NewInstance(list);
    instance = list.slots[0].get();
    return true;
  }
  for (size_t i = 1; i < list.slots.size(); ++i) {
    if (list.slots[i] && list.slots[i]->ID == id) {
      // The scan started at 1, so the default instance in slot 0 is reached only through ID 0; the
      // pointer stays valid only until PDLReleaseInstance or PDLDetach frees that instance.
      instance = list.slots[i].get();
      return true;
    }
  }
  return false;
}

std::vector<InstanceID> InstanceSlots() {
  InstanceList& list = Layer();
  std::lock_guard guard(list.lock);
  std::vector<InstanceID> ids;
  for (const auto& slot : list.slots) ids.push_back(slot ? slot->ID : 0);
  return ids;
}

}  // namespace pdf

using pdf::FindInstance;
using pdf::TPDFLayerInstance;

int32_t PDLLibraryEntry(intptr_t /*module*/, int32_t reason, int32_t /*reserved*/) {
  // Reasons other than 1 and 0 do nothing, and the result is 1 in every case.
  if (reason == 1) pdf::PDLAttach();
  if (reason == 0) pdf::PDLDetach();
  return 1;
}

InstanceID PDLCreateInstance() {
  auto& list = pdf::Layer();
  std::lock_guard guard(list.lock);
  if (!list.attached) return 0;
  try {
    // Slot 0 must exist before new instances take slots 1 and up; on an empty list the default
    // instance gets ID 1 and the instance returned gets ID 2.
    if (list.slots.empty()) list.slots.push_back(pdf::NewInstance(list));
    // Slot 0 stays the default instance's, even while it is empty.
    auto slot = std::find(list.slots.begin() + 1, list.slots.end(), nullptr);
    // With no empty slot past 0, a new one is appended at the end.
    if (slot == list.slots.end()) slot = list.slots.insert(slot, nullptr);
    *slot = pdf::NewInstance(list);
    return (*slot)->ID;
  } catch (...) {
    return 0;
  }
}

int32_t PDLOpenFile(InstanceID id, const char16_t* fileName, const char16_t* password) {
  TPDFLayerInstance* instance = nullptr;
  if (!FindInstance(id, instance)) return 0;
  const std::u16string pass = instance->WideArgument(password);
  const std::u16string name = instance->WideArgument(fileName);
  return instance->Library->LoadFromFile(name, pass);
}

int32_t PDLPageCount(InstanceID id) {
  TPDFLayerInstance* instance = nullptr;
  if (!FindInstance(id, instance)) return 0;
  return instance->Library->PageCount();
}

int32_t PDLSaveToFile(InstanceID id, const char16_t* fileName) {
  TPDFLayerInstance* instance = nullptr;
  if (!FindInstance(id, instance)) return 0;
  return instance->Library->SaveToFile(instance->WideArgument(fileName));
}

int32_t PDLReleaseInstance(InstanceID id) {
  std::unique_ptr<TPDFLayerInstance> released;
  {
    auto& list = pdf::Layer();
    std::lock_guard guard(list.lock);
    // The search below includes slot 0, so the default instance can be released under its own ID,
    // after which FindInstance remakes it.
    if (!list.attached || id == 0) return 0;
    auto slot = std::find_if(list.slots.begin(), list.slots.end(),
                             [&](const auto& instance) { return instance && instance->ID == id; });
    if (slot == list.slots.end()) return 0;
    // The slot is emptied rather than erased, so the other instances keep their positions and
    // PDLCreateInstance can reuse it.
    released = std::move(*slot);
  }
  // Freed outside the lock: a large document must not hold up lookups on other threads.
  released.reset();
  return 1;
}
