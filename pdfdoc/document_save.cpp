// Writing a document: Info entries with their XMP mirror, the Metadata stream, the blank document, and the
// writer that lays out a fresh file (header, every object plain, one classic table, trailer).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "pdfdoc/document.h"
#include "pdfdoc/encoding.h"
#include "pdfdoc/pagetree.h"
#include "pdfdoc/xmp.h"

namespace pdf {

namespace {

namespace fs = std::filesystem;

// A gap of more missing numbers than this starts a new table subsection instead of being listed as free
// entries: a damaged file that names object 2,000,000,000 must not make a 40 GB table.
constexpr int64_t kMaxListedGap = 65536;
// The classic table has ten digits for an offset.
constexpr int64_t kMaxTableOffset = 9'999'999'999;
constexpr int32_t kMaxGeneration = 65535;
// Bytes collected before the file writer hands them to the system.
constexpr size_t kFileBufferSize = size_t{1} << 20;
// The table goes to the sink in pieces of about this size: one run can list every object, and a
// string grown to the whole table touches megabytes of fresh memory for bytes that are only passed on.
constexpr size_t kTableChunk = size_t{1} << 16;

constexpr std::string_view kHighBytesLine = "%\xE2\xE3\xCF\xD3\n";

// Where the writer's bytes go. Position is the offset the next byte will have.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual int64_t Position() const = 0;
};

class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_.append(bytes); }
  int64_t Position() const override { return static_cast<int64_t>(out_.size()); }

 private:
  std::string& out_;
};

class StreamSink final : public ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {
    const std::streamoff at = out_.tellp();
    position_ = at < 0 ? 0 : static_cast<int64_t>(at);
  }
  void Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw std::runtime_error("write failed");
    position_ += static_cast<int64_t>(bytes.size());
  }
  int64_t Position() const override { return position_; }

 private:
  std::ostream& out_;
  int64_t position_ = 0;
};

// Buffered writes to a file descriptor; a failed write throws.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kFileBufferSize); }
  void Write(std::string_view bytes) override {
    if (buffer_.size() + bytes.size() > kFileBufferSize) Flush();
    if (bytes.size() >= kFileBufferSize) {
      WriteAll(bytes);
    } else {
      buffer_.append(bytes);
    }
    position_ += static_cast<int64_t>(bytes.size());
  }
  int64_t Position() const override { return position_; }
  void Flush() {
    WriteAll(buffer_);
    buffer_.clear();
  }

 private:
  void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::system_error(errno, std::generic_category(), "write");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  int fd_;
  std::string buffer_;
  int64_t position_ = 0;
};

// The numbers a table lists: runs of numbers, the first starting at 0. Entry i of the document's XRef is
// the i-th listed number.
class NumberRuns {
 public:
  struct Run {
    int32_t first;
    int32_t count;
    size_t base;  // index of `first` in XRef
  };

  // `numbers` sorted, without repeats, all above 0.
  explicit NumberRuns(const std::vector<int32_t>& numbers) {
    int64_t first = 0;
    int64_t last = 0;
    for (int32_t n : numbers) {
      if (n - last > kMaxListedGap) {
        Close(first, last);
        first = n;
      }
      last = n;
    }
    Close(first, last);
  }

  size_t EntryCount() const { return runs_.empty() ? 0 : runs_.back().base + runs_.back().count; }
  const std::vector<Run>& Runs() const { return runs_; }
  // Index in XRef of a listed number.
  size_t IndexOf(int32_t number) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), number,
                               [](int32_t n, const Run& run) { return n < run.first; });
    --it;  // every listed number lies in a run, and the first run starts at 0
    return it->base + static_cast<size_t>(number - it->first);
  }

 private:
  void Close(int64_t first, int64_t last) {
    const size_t base = EntryCount();
    runs_.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1), base});
  }

  std::vector<Run> runs_;
};

// Numbers above 0 in ascending order, each once. Numbers that lie close together are put in order by
// marking them, which takes linear time; far-spread ones (a damaged file's stray huge numbers) are sorted.
void SortWithoutRepeats(std::vector<int32_t>& numbers) {
  if (!std::is_sorted(numbers.begin(), numbers.end())) {
    constexpr size_t kMarksPerNumber = 8;
    const int32_t highest = *std::max_element(numbers.begin(), numbers.end());
    if (static_cast<size_t>(highest) <= kMarksPerNumber * numbers.size()) {
      std::vector<char> held(static_cast<size_t>(highest) + 1, 0);
      for (const int32_t n : numbers) held[static_cast<size_t>(n)] = 1;
      numbers.clear();
      for (int32_t n = 1; n <= highest; ++n) {
        if (held[static_cast<size_t>(n)]) numbers.push_back(n);
      }
      return;
    }
    std::sort(numbers.begin(), numbers.end());
  }
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

// Appends one 20-byte table entry; written digit by digit, as a table has one per object.
void AppendTableLine(std::string& table, int64_t offset, int32_t generation, char kind) {
  if (offset > kMaxTableOffset) throw std::length_error("offset beyond the classic table");
  char line[20];
  FillTableEntry(line, static_cast<uint64_t>(std::max<int64_t>(offset, 0)),
                 static_cast<uint32_t>(std::clamp(generation, 0, kMaxGeneration)), kind, " \n");
  table.append(line, sizeof line);
}

constexpr std::string_view kFreeHead = "0000000000 65535 f \n";

// Re-encrypts an object's value for writing and decrypts it again however the writing ends.
class EncryptedForWriting {
 public:
  explicit EncryptedForWriting(TPDFIndObj& object) : object_(object) { object_.Encrypt(); }
  ~EncryptedForWriting() { object_.Decrypt(); }
  EncryptedForWriting(const EncryptedForWriting&) = delete;
  EncryptedForWriting& operator=(const EncryptedForWriting&) = delete;

 private:
  TPDFIndObj& object_;
};

// An object still unread (in the file or in an object stream) is parsed only to be written: its values are
// released again after, so a save holds one such object at a time. A later use parses it again.
bool ReadOnlyForWriting(const TPDFIndObj& object) {
  return !object.Loaded && !object.Unloaded && (object.Compressed || object.Offset > 0);
}

// `storedDecrypted` is the object's decrypted flag before it was read: whether its stored bytes are in the
// clear (a document that was not encrypted before SetEncryption) or under the current key.
void ReleaseAfterWriting(TPDFDocument& doc, TPDFIndObj& object, bool storedDecrypted) {
  doc.Structure->ReleaseTree(object.LoadedValue);
  object.LoadedValue = nullptr;
  object.Loaded = false;
  object.Modified = storedDecrypted;  // read again as stored when next used
}

// The object's text as written, or empty when it is not written.
std::string WrittenText(TPDFDocument& doc, TPDFIndObj& object, int32_t state) {
  if (state != 1) return object.ToText();
  object.Value();
  if (object.Number == doc.EncryptObjectNumber) return object.ToText();
  EncryptedForWriting encrypted(object);
  return object.ToText();
}

// Steps 3 to 16 of a save: the whole layout into `sink`. False when writing failed.
bool WriteDocument(TPDFDocument& doc, ByteSink& sink, bool incremental) {
  const int32_t selectedPage = doc.PageTree ? doc.PageTree->CurrentPage : 0;
  doc.XRef.clear();
  bool ok = true;
  try {
    if (!incremental) {
      sink.Write("%PDF-" + doc.HeaderVersion + "\n");
      sink.Write(kHighBytesLine);
      if (!doc.ExtraHeaderLine.empty()) {
        sink.Write(doc.ExtraHeaderLine);
        if (doc.ExtraHeaderLine.back() != '\n') sink.Write("\n");
      }
    }

    // Object streams that hold objects are not written: their objects are written plain instead.
    std::vector<int32_t> numbers;
    std::vector<int32_t> skip;
    numbers.reserve(doc.Objects.size());
    for (const auto& object : doc.Objects) {
      // Number 0 is the table's head and negative numbers cannot be listed at all.
      if (object->Number > 0) numbers.push_back(object->Number);
      // The objects of one stream mostly stand together: a repeat of the last one adds nothing.
      if (object->StreamNumber > 0 && (skip.empty() || skip.back() != object->StreamNumber)) {
        skip.push_back(object->StreamNumber);
      }
    }
    SortWithoutRepeats(numbers);
    std::sort(skip.begin(), skip.end());
    skip.erase(std::unique(skip.begin(), skip.end()), skip.end());
    const int32_t highest = numbers.empty() ? 0 : numbers.back();

    const NumberRuns runs(numbers);
    // Entries start free: a number no object carries stays so, the others are set below.
    doc.XRef.resize(runs.EntryCount());
    for (const auto& run : runs.Runs()) {
      for (int32_t i = 0; i < run.count; ++i) doc.XRef[run.base + static_cast<size_t>(i)].Number = run.first + i;
    }
    doc.XRef[0].Generation = kMaxGeneration;
    // Per entry: not yet listed, listed from some copy, or listed from the copy FindObject gives.
    constexpr char kListed = 1;
    constexpr char kListedResolved = 2;
    std::vector<char> written(doc.XRef.size(), 0);

    const int32_t state = doc.EncryptionState();
    std::vector<int32_t> writtenNumbers;
    for (const auto& objectPtr : doc.Objects) {
      TPDFIndObj& object = *objectPtr;
      if (object.Number <= 0) continue;
      const size_t index = runs.IndexOf(object.Number);
      TPDFXRefEntry& entry = doc.XRef[index];
      std::string text;
      const bool unchanged = incremental && !object.IsModified();
      if (!unchanged && !std::binary_search(skip.begin(), skip.end(), object.Number)) {
        if (incremental) writtenNumbers.push_back(object.Number);
        const bool readOnlyForWriting = ReadOnlyForWriting(object);
        const bool storedDecrypted = object.Modified;
        text = WrittenText(doc, object, state);
        if (readOnlyForWriting) ReleaseAfterWriting(doc, object, storedDecrypted);
        // A header read from a damaged file may carry a generation the table cannot: the header
        // written says what its table line says.
        if (const int32_t listed = std::clamp(object.Generation, 0, kMaxGeneration); listed != object.Generation) {
          const std::string header = std::to_string(object.Number) + " " + std::to_string(object.Generation) + " obj";
          if (text.starts_with(header))
            text.replace(0, header.size(), std::to_string(object.Number) + " " + std::to_string(listed) + " obj");
        }
      }
      if (!text.empty()) {
        if (text.back() != '\n' && text.back() != '\r') text += '\n';
        // Of a number that several objects carry, the table names the copy the document itself resolves,
        // so the new file means what the document did; other copies are written but not listed.
        const bool resolved = doc.FindObject(object.Number) == &object;
        if (written[index] != kListedResolved) {
          entry.Offset = sink.Position();
          entry.Generation = std::max(object.Generation, 0);
          entry.InUse = true;
          written[index] = resolved ? kListedResolved : kListed;
        }
        sink.Write(text);
      } else if (written[index]) {
        // Another copy of this number is already listed.
      } else if (object.Compressed) {
        entry.InUse = true;
        entry.Compressed = true;
        entry.StreamNumber = object.StreamNumber;
        entry.StreamIndex = object.StreamIndex;
      } else {
        entry.Offset = 0;
        entry.Generation = 0;
        entry.InUse = false;
      }
    }
    const int64_t xrefAt = sink.Position();

    std::string table = "xref\n";
    if (!incremental) {
      for (const auto& run : runs.Runs()) {
        table += std::to_string(run.first) + " " + std::to_string(run.count) + "\n";
        for (int32_t i = 0; i < run.count; ++i) {
          const size_t index = run.base + static_cast<size_t>(i);
          const TPDFXRefEntry& entry = doc.XRef[index];
          if (index == 0) {
            table += kFreeHead;
          } else if (written[index]) {
            AppendTableLine(table, entry.Offset, entry.Generation, 'n');
          } else {
            AppendTableLine(table, 0, 0, 'f');
          }
          if (table.size() >= kTableChunk) {
            sink.Write(table);
            table.clear();
          }
        }
      }
    } else {
      std::sort(writtenNumbers.begin(), writtenNumbers.end());
      writtenNumbers.erase(std::unique(writtenNumbers.begin(), writtenNumbers.end()), writtenNumbers.end());
      // Runs of consecutive written numbers; the first one starts at 0 and holds the table's head.
      size_t i = 0;
      int32_t start = 0;
      while (true) {
        int32_t end = start;  // inclusive
        while (i < writtenNumbers.size() && writtenNumbers[i] == end + 1) end = writtenNumbers[i++];
        table += std::to_string(start) + " " + std::to_string(int64_t{end} - start + 1) + "\n";
        for (int64_t n = start; n <= end; ++n) {
          if (n == 0) {
            table += kFreeHead;
            continue;
          }
          const TPDFXRefEntry& entry = doc.XRef[runs.IndexOf(static_cast<int32_t>(n))];
          AppendTableLine(table, entry.Offset, entry.Generation, 'n');
        }
        if (i == writtenNumbers.size()) break;
        start = writtenNumbers[i++];
      }
    }
    sink.Write(table);

    // The table written is a single classic one: nothing of an older table or of a cross-reference
    // stream's dictionary may stay, and only an incremental save points back at the file it extends.
    for (const char* key : {"XRefStm", "Type", "W", "Index", "Filter", "DecodeParms", "Length"}) {
      doc.Trailer->Delete(key);
    }
    if (!incremental) doc.Trailer->Delete("Prev");
    // Readers find an object by number and generation: the catalog and Info, which the document was
    // opened with, are named under the generation their object is listed under, which may not be the one
    // a damaged file's trailer gave. Any other reference stays as it stands: one whose generation no
    // object has names nothing, in the new file as in the old.
    for (int32_t k = 0; k < doc.Trailer->Count(); ++k) {
      const auto& pair = doc.Trailer->Pair(k);
      auto* ref = As<TPDFIndRef>(pair.Value);
      if (!ref || !pair.Key || (pair.Key->Name != "Root" && pair.Key->Name != "Info") ||
          !std::binary_search(numbers.begin(), numbers.end(), ref->Number)) {
        continue;
      }
      const size_t index = runs.IndexOf(ref->Number);
      if (written[index]) ref->Generation = doc.XRef[index].Generation;
    }
    // A Size below the highest number would hide the objects above it from readers.
    auto* size = As<TPDFNumeric>(doc.Trailer->GetValue("Size"));
    if (!size || size->AsInteger() < int64_t{highest} + 1) {
      doc.Trailer->SetValue("Size", doc.Structure->NewNumber(static_cast<double>(int64_t{highest} + 1)));
    }
    if (incremental) doc.Trailer->SetValue("Prev", doc.Structure->NewNumber(static_cast<double>(doc.StartXRef)));
    std::string tail = "trailer\n";
    doc.Trailer->AppendText(tail);
    if (xrefAt > kMaxTableOffset) throw std::length_error("startxref beyond ten digits");
    tail += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    sink.Write(tail);
  } catch (...) {
    ok = false;
  }
  doc.FileSize = sink.Position();
  if (doc.PageTree) doc.PageTree->SelectPage(selectedPage);
  return ok;
}

// Steps 1 and 2 of a save, before any byte is written.
void PrepareSave(TPDFDocument& doc) {
  // A stored packet that could not be read stays exactly as it is.
  if (doc.XMP && !doc.XMP->PacketUnreadable) doc.SetMetadata(doc.XMP->SaveToString());
  // Pending form and font objects belong to the platform; the repair road has none.
}

// An existing file that this process may not write counts as locked against the save.
bool TargetRefused(const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (ec || status.type() == fs::file_type::not_found) return false;
  if (status.type() != fs::file_type::regular) return true;
  return ::access(target.c_str(), W_OK) != 0;
}

// Creates a new hidden file beside `target` that no other file shares, readable by the owner only until
// it takes the target's place. Its name has a fixed, short length whatever the target's: a target name
// near the system's limit still leaves room for it.
int CreateBeside(const fs::path& target, fs::path& created) {
  static std::atomic<uint32_t> counter{0};
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".%08x%08x.part", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned>(counter.fetch_add(1)));
    created = target.parent_path() / name;
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) created.clear();
      return fd;
    }
  }
  created.clear();
  return -1;
}

// The file creation mask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// Before the rename: the mode a new file would get, or an existing target's mode, owner and group as far
// as the process may set them.
void TakeOverAttributes(int fd, const fs::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    ::fchmod(fd, 0666 & ~CurrentUmask());
    return;
  }
  // Ownership first: changing it can clear set-id bits that the mode then restores.
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
  }
  ::fchmod(fd, existing.st_mode & 07777);
}

}  // namespace

bool TPDFDocument::SaveToStream(std::ostream& stream, bool incremental) {
  PrepareSave(*this);
  StreamSink sink(stream);
  return WriteDocument(*this, sink, incremental);
}

std::string TPDFDocument::SaveToString(bool incremental) {
  std::string out;
  try {
    PrepareSave(*this);
    StringSink sink(out);
    if (!WriteDocument(*this, sink, incremental)) out.clear();
  } catch (...) {
    out.clear();
    if (PageTree) PageTree->SelectPage(PageTree->CurrentPage);
  }
  return out;
}

bool TPDFDocument::SaveToFile(const std::u16string& fileName) {
  fs::path part;
  int fd = -1;
  try {
    const fs::path target = fs::path(fileName);
    if (fileName.empty() || TargetRefused(target)) return false;
    // Written beside the target and renamed over it when complete: an existing file of that name (also
    // the one this document was read from) stays whole until the new one is.
    fs::path absolute = fs::absolute(target);
    if (fs::is_symlink(absolute)) absolute = fs::weakly_canonical(absolute);
    fd = CreateBeside(absolute, part);
    if (fd < 0) return false;
    PrepareSave(*this);
    FileSink sink(fd);
    bool ok = WriteDocument(*this, sink, false);
    if (ok) {
      try {
        sink.Flush();
      } catch (...) {
        ok = false;
      }
    }
    if (ok) TakeOverAttributes(fd, absolute);
    const int closed = ::close(fd);
    fd = -1;
    if (ok && closed == 0 && ::rename(part.c_str(), absolute.c_str()) == 0) return true;
  } catch (...) {
  }
  if (fd >= 0) ::close(fd);
  if (!part.empty()) ::unlink(part.c_str());
  return false;
}

namespace {

// Whether `value` holds a reference to object `number` other than `except`.
bool HoldsReferenceTo(TPDFObject* value, int32_t number, const TPDFObject* except) {
  std::vector<TPDFObject*> pending{value};
  while (!pending.empty()) {
    TPDFObject* item = pending.back();
    pending.pop_back();
    if (auto* dict = As<TPDFDictionary>(item)) {
      for (int32_t i = 0; i < dict->Count(); ++i) pending.push_back(dict->Pair(i).Value);
    } else if (auto* array = As<TPDFArray>(item)) {
      for (int32_t i = 0; i < array->Count(); ++i) pending.push_back(array->Items(i));
    } else if (auto* stream = As<TPDFStream>(item)) {
      pending.push_back(stream->Dictionary());
    } else if (auto* ref = As<TPDFIndRef>(item)) {
      if (ref != except && ref->Number == number) return true;
    }
  }
  return false;
}

// Whether anything in the document but `reference` itself names the object `reference` names.
bool NamedElsewhere(TPDFDocument& doc, const TPDFIndRef* reference) {
  if (HoldsReferenceTo(doc.Trailer, reference->Number, reference)) return true;
  for (const auto& objectPtr : doc.Objects) {
    TPDFIndObj& object = *objectPtr;
    if (object.Number == reference->Number) continue;
    // Objects not read yet are read for the look only, as the writer reads them.
    const bool unread = ReadOnlyForWriting(object);
    const bool storedDecrypted = object.Modified;
    const bool holds = HoldsReferenceTo(object.Value(), reference->Number, reference);
    if (unread) ReleaseAfterWriting(doc, object, storedDecrypted);
    if (holds) return true;
  }
  return false;
}

}  // namespace

void TPDFDocument::SetInfoEntry(std::string_view key, const std::string& bytes) {
  TPDFDictionary* info = InfoDictionary();
  TPDFObject* value = info->GetValue(key, true);
  auto* stream = As<TPDFStream>(value);
  auto* text = As<TPDFString>(value);
  // A value in an object of its own is changed there only while nothing else names that object: a page's
  // /LastModified, the CreationDate or a page's content stream named as the date keep what they hold, and
  // the entry gets a string of its own.
  const auto* ref = As<TPDFIndRef>(info->GetValue(key));
  const bool named = (stream || text) && ref && NamedElsewhere(*this, ref);
  if (stream && !named) {
    stream->SetData(std::string(), false);
  } else if (text && !named) {
    text->SetValue(bytes);
    return;
  }
  info->SetValue(key, Structure->NewString(bytes, false));
}

namespace {

// The XMP property each mirrored Info key is written to.
using XMPSetter = void (TPDFXMP::*)(const std::u16string&);
constexpr struct {
  std::string_view key;
  XMPSetter set;
} kXMPMirror[] = {
    {"Title", &TPDFXMP::SetTitle},          {"Author", &TPDFXMP::SetAuthor},
    {"Subject", &TPDFXMP::SetSubject},      {"Keywords", &TPDFXMP::SetKeywords},
    {"Creator", &TPDFXMP::SetCreator},      {"Producer", &TPDFXMP::SetProducer},
    {"CreationDate", &TPDFXMP::SetCreationDate}, {"ModDate", &TPDFXMP::SetModDate},
    {"dc:subject", &TPDFXMP::SetDCSubject},
};

}  // namespace

void TPDFDocument::SetInfo(std::string_view key, const std::u16string& value, bool /*flag*/) {
  if (!XMP) {
    // Starts from the packet the document was loaded with, when it has one.
    const std::string packet = GetMetadata();
    auto xmp = std::make_shared<TPDFXMP>();
    xmp->Load(packet);
    // A Metadata stream with no packet to read (data that does not decode, or that is no packet) is kept
    // as stored: only a catalog without one gets the fresh packet.
    if (packet.empty() && As<TPDFStream>(Catalog()->GetValue("Metadata", true))) xmp->PacketUnreadable = true;
    XMP = std::move(xmp);
  }
  if (key != "dc:subject") SetInfoEntry(key, PDFTextEncode(value));
  for (const auto& mirror : kXMPMirror) {
    if (mirror.key == key) ((*XMP).*mirror.set)(value);
  }
}

void TPDFDocument::SetMetadata(const std::string& packet) {
  if (EncryptionState() == 0) {
    TPDFDictionary* catalog = Catalog();
    auto* stream = As<TPDFStream>(catalog->GetValue("Metadata", true));
    if (!stream) {
      stream = Structure->NewStream(std::string(), false);
      catalog->SetValue("Metadata", AddIndirectReference(stream));
    }
    stream->Dictionary()->SetValue("Type", Structure->NewName("Metadata"));
    stream->Dictionary()->SetValue("Subtype", Structure->NewName("XML"));
    stream->SetData(packet, false);
  }
  // An encrypted document keeps its stream as it was; the packet lives on in the object.
  auto xmp = std::make_shared<TPDFXMP>();
  xmp->Load(packet);
  XMP = std::move(xmp);
}

std::string TPDFDocument::GetMetadata() {
  if (XMP && !XMP->PacketUnreadable) return XMP->SaveToString();
  auto* stream = As<TPDFStream>(Catalog()->GetValue("Metadata", true));
  if (!stream) return {};
  std::string data = stream->DecodedData();
  // Producers mark the stream in many ways (no Subtype, "xml", no Type): a packet is read whatever its
  // dictionary says.
  if (TPDFXMP::LooksLikePacket(data)) return data;
  TPDFObject* subtype = stream->Dictionary()->GetValue("Subtype", true);
  if (!subtype) subtype = stream->Dictionary()->GetValue("SubType", true);
  const auto* name = As<TPDFName>(subtype);
  if (stream->Dictionary()->TypeName() != "Metadata" || !name || name->Name != "XML") return {};
  return data;
}

TPDFIndRef* TPDFDocument::AddIndirectReference(TPDFObject* value) {
  TPDFIndObj* object = AddIndirectObject(value, true);
  return Structure->NewIndRef(object->Number, object->Generation);
}

bool TPDFDocument::NewDocument() {
  Clear();
  HeaderVersion = "1.4";
  TPDFStructure& s = *Structure;
  TPDFDictionary* catalog = s.NewDictionary();
  TPDFDictionary* info = s.NewDictionary();
  TPDFDictionary* pages = s.NewDictionary();
  TPDFDictionary* page = s.NewDictionary();
  TPDFDictionary* resources = s.NewDictionary();

  TPDFIndRef* pagesRef = AddIndirectReference(pages);
  const int32_t box[] = {0, 0, 612, 792};
  page->SetValue("Type", s.NewName("Page"));
  page->SetValue("Parent", pagesRef);
  page->SetValue("MediaBox", s.NewNumberArray(std::span<const int32_t>(box)));
  page->SetValue("CropBox", s.NewNumberArray(std::span<const int32_t>(box)));
  page->SetValue("Resources", resources);
  resources->SetValue("ProcSet", s.NewArray({s.NewName("PDF"), s.NewName("Text"), s.NewName("ImageB"),
                                              s.NewName("ImageC"), s.NewName("ImageI")}));
  pages->SetValue("Type", s.NewName("Pages"));
  pages->SetValue("Count", s.NewNumber(1));
  pages->SetValue("Kids", s.NewArray({AddIndirectReference(page)}));
  catalog->SetValue("Type", s.NewName("Catalog"));
  catalog->SetValue("Pages", s.NewIndRef(pagesRef->Number, pagesRef->Generation));

  Trailer->SetValue("Root", AddIndirectReference(catalog));
  Trailer->SetValue("Info", AddIndirectReference(info));
  EnsureID();

  MakePageTree(pages);
  PageTree->SelectPage(1);
  return true;
}

bool TPDFDocument::IsTagged() {
  const auto* markInfo = As<TPDFDictionary>(Catalog()->GetValue("MarkInfo", true));
  const auto* marked = markInfo ? As<TPDFBoolean>(markInfo->GetValue("Marked", true)) : nullptr;
  return marked && marked->Value;
}

TPDFPlatformObject* TPDFDocument::Image(int32_t index) const {
  if (index < 0 || index >= ImageCount()) return nullptr;
  return Images[static_cast<size_t>(index)].get();
}

TPDFFont* TPDFDocument::Font(int32_t index) const {
  if (index < 0 || index >= FontCount()) return nullptr;
  return dynamic_cast<TPDFFont*>(Fonts[static_cast<size_t>(index)].get());
}

bool TPDFDocument::HasImage(const TPDFPlatformObject* object) const {
  return std::any_of(Images.begin(), Images.end(), [&](const auto& image) { return image.get() == object; });
}

bool TPDFDocument::HasListedObject(const TPDFPlatformObject* object) const {
  return std::any_of(ListedObjects.begin(), ListedObjects.end(),
                     [&](const auto& listed) { return listed.get() == object; });
}

}  // namespace pdf
