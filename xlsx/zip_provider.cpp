// SPDX-License-Identifier: Apache-2.0
#include "xlsx/zip_provider.h"

#include <algorithm>
#include <atomic>

#include "export/types.h"
#include "xlsx/zip_writer.h"

namespace qs {

namespace {

// The default class: each provider it creates is a SystemZipProvider, which writes through
// ZipWriter.
class SystemZipProviderClass final : public CustomZipProviderClass {
  public:
    std::unique_ptr<CustomZipProvider> CreateInstance() const override {
        return std::make_unique<SystemZipProvider>();
    }
};

// The registry lives in this file, behind a function, so that linking the library statically
// can never leave it without its default class.
std::atomic<const CustomZipProviderClass*>& Registry() {
    // The pointer starts at the system class, and being atomic, a load and an exchange made on
    // different threads each see one whole pointer.
    static std::atomic<const CustomZipProviderClass*> registered{&SystemZipProvider::Class()};
    return registered;
}

// One mebibyte per read when FinalizeZipFile(Stream&) copies a file-backed archive into the
// caller's stream.
constexpr std::size_t kCopyBuffer = 1 << 20;

}  // namespace

const CustomZipProviderClass* ZipProviderClass() {
    return Registry().load();
}

// Returns the class it replaces, so a caller can put that one back later by registering it again.
const CustomZipProviderClass* RegisterZipProviderClass(
    const CustomZipProviderClass* provider_class) {
    return Registry().exchange(provider_class);
}

// ---- CustomZipProvider: a part written piece by piece, collected in memory ----

Stream* CustomZipProvider::InitZipStream(Stream& /*sink*/) {
    // The base provider only collects parts in memory and hands each whole one to AddFile, so it
    // has no way to write an archive as it goes.
    throw Error("This zip provider cannot write an archive into a stream as it goes.");
}

void CustomZipProvider::BeginFile(const std::string& file_path_and_name) {
    // Each part is gathered in its own MemoryStream until EndFile; a second BeginFile drops a part
    // that was begun and not ended.
    pending_ = std::make_unique<MemoryStream>();
    pending_name_ = file_path_and_name;
}

void CustomZipProvider::WriteFileData(const char* data, std::size_t n) {
    if (!pending_) throw Error("Cannot write the part: no part was begun.");
    pending_->Write(data, n);
}

std::span<char> CustomZipProvider::ReserveFileData(std::size_t min) {
    if (!pending_) throw Error("Cannot write the part: no part was begun.");
    // The scratch buffer is at least 64 KiB and only grows, and every part shares it;
    // CommitFileData copies its first n bytes into the pending part.
    if (scratch_.size() < std::max<std::size_t>(min, 64 * 1024))
        scratch_.resize(std::max<std::size_t>(min, 64 * 1024));
    return {scratch_.data(), scratch_.size()};
}

void CustomZipProvider::CommitFileData(std::size_t n) {
    // n is checked against the whole scratch buffer, not against the min asked for in the last
    // Reserve.
    if (n > scratch_.size())
        throw Error("Cannot write the part: more bytes committed than were reserved.");
    WriteFileData(scratch_.data(), n);
}

void CustomZipProvider::WriteFilePlaceholder(std::string_view) {
    throw Error("This zip provider cannot replace bytes it was given.");
}

void CustomZipProvider::ReplaceFilePlaceholder(std::string_view) {
    throw Error("This zip provider cannot replace bytes it was given.");
}

void CustomZipProvider::EndFile() {
    if (!pending_) throw Error("Cannot finish the part: no part was begun.");
    // pending_ is moved out first, so no part stays begun even if AddFile throws; Seek(0) makes
    // AddFile read the part from its start.
    std::unique_ptr<MemoryStream> data = std::move(pending_);
    data->Seek(0);
    AddFile(*data, pending_name_);
}

// ---- SystemZipProvider ----

SystemZipProvider::SystemZipProvider() = default;

SystemZipProvider::~SystemZipProvider() {
    // Whatever is still open was never finalised: it must not replace anything.
    DiscardZipFile();
}

const CustomZipProviderClass& SystemZipProvider::Class() {
    static const SystemZipProviderClass instance;
    return instance;
}

Stream* SystemZipProvider::InitZipFile(const std::string& file_name) {
    // Any member left from an earlier start makes it refuse; an empty name builds the archive in a
    // BlockStream in memory, any other in a SafeFile.
    if (stream_ || zip_file_ || file_ || memory_) throw Error("ZipFile is already Initialized.");
    try {
        if (file_name.empty()) {
            memory_ = std::make_unique<BlockStream>();
            stream_ = memory_.get();
        } else {
            file_ = std::make_unique<SafeFile>(file_name);
            stream_ = &file_->stream();
        }
        zip_file_ = std::make_unique<ZipWriter>(*stream_);
        streamed_ = false;
    } catch (...) {
        // Drops whatever was built before the failure, so the provider can be started again.
        DiscardZipFile();
        throw;
    }
    return stream_;
}

Stream* SystemZipProvider::InitZipStream(Stream& sink) {
    if (stream_ || zip_file_ || file_ || memory_) throw Error("ZipFile is already Initialized.");
    ZipWriter::Options options;
    options.streamed = true;
    // The archive goes straight into the caller's sink in streamed mode; the provider owns neither
    // a file nor a memory stream for it.
    zip_file_ = std::make_unique<ZipWriter>(sink, options);
    streamed_ = true;
    stream_ = &sink;
    return stream_;
}

namespace {

ZipWriter& OpenWriter(const std::unique_ptr<ZipWriter>& zip_file) {
    // Every write call goes through here, so a call before an Init, or after finalising or
    // discarding, throws instead of reaching a null writer.
    if (!zip_file) throw Error("ZipFile is not Initialized.");
    return *zip_file;
}

}  // namespace

void SystemZipProvider::AddFile(Stream& data, const std::string& file_path_and_name) {
    OpenWriter(zip_file_).Add(data, file_path_and_name);
}

void SystemZipProvider::BeginFile(const std::string& file_path_and_name) {
    OpenWriter(zip_file_).BeginEntry(file_path_and_name);
}

void SystemZipProvider::WriteFileData(const char* data, std::size_t n) {
    OpenWriter(zip_file_).Write(data, n);
}

std::span<char> SystemZipProvider::ReserveFileData(std::size_t min) {
    return OpenWriter(zip_file_).Reserve(min);
}

void SystemZipProvider::CommitFileData(std::size_t n) {
    OpenWriter(zip_file_).Commit(n);
}

void SystemZipProvider::WriteFilePlaceholder(std::string_view bytes) {
    OpenWriter(zip_file_).WritePlaceholder(bytes);
}

void SystemZipProvider::ReplaceFilePlaceholder(std::string_view bytes) {
    OpenWriter(zip_file_).ReplacePlaceholder(bytes);
}

void SystemZipProvider::EndFile() {
    OpenWriter(zip_file_).EndEntry();
}

void SystemZipProvider::FinalizeZipFile() {
    if (!zip_file_) return;
    try {
        // An archive opened without a file name has no file to go to: saying "saved" here would
        // throw the workbook away in silence.
        if (memory_) throw Error(CannotCreateFileMessage("", "No file name was given."));
        // Close completes the archive before its size is read and the file is committed; once
        // zip_file_ is null, a second call returns at once.
        zip_file_->Close();
        zip_file_.reset();
        finished_size_ = stream_->Size();
        if (file_) file_->Commit();
    } catch (...) {
        DiscardZipFile();
        throw;
    }
    DiscardZipFile();  // frees what is left; the file is already in place
}

void SystemZipProvider::FinalizeZipFile(Stream& stream) {
    if (!zip_file_) return;
    try {
        zip_file_->Close();
        zip_file_.reset();
        if (memory_) {
            // An archive built without a file name is delivered here, while the other overload
            // refuses it.
            memory_->MoveTo(stream);  // block by block: the archive is never held twice
        } else {
            std::vector<char> buf(kCopyBuffer);
            // Rewinds the file and copies it in 1 MiB chunks until Read returns 0, then commits
            // the file.
            stream_->Seek(0);
            while (std::size_t n = stream_->Read(buf.data(), buf.size()))
                stream.Write(buf.data(), n);
            file_->Commit();
        }
    } catch (...) {
        DiscardZipFile();
        throw;
    }
    DiscardZipFile();
}

void SystemZipProvider::DiscardZipFile() {
    // The writer goes first: it refers to the stream. Abandoned, it cannot complete an archive
    // whose parts are missing.
    if (zip_file_) zip_file_->Abandon();
    zip_file_.reset();
    if (file_) file_->Discard();
    file_.reset();
    memory_.reset();
    stream_ = nullptr;
}

}  // namespace qs
