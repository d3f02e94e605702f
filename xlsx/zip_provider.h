// SPDX-License-Identifier: Apache-2.0
// The zip provider: where the XLSX writer puts its package parts. One provider class is
// registered process-wide; the writer creates its provider through that class.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/safe_file.h"
#include "export/stream.h"

namespace qs {

class ZipWriter;

class CustomZipProvider {
  public:
    virtual ~CustomZipProvider() = default;

    // Opens the archive: on a file that replaces FileName when finalised, or in memory when
    // FileName is empty. Returns the working stream (borrowed: never free or write it).
    virtual Stream* InitZipFile(const std::string& file_name) = 0;
    // Opens the archive straight on sink, which is never sought: the bytes go out as they are
    // made, and a discarded archive stops short (sink keeps what it already took). The default
    // cannot and throws.
    virtual Stream* InitZipStream(Stream& sink);
    virtual void AddFile(Stream& data, const std::string& file_path_and_name) = 0;
    // Completes the archive in the file named to InitZipFile.
    virtual void FinalizeZipFile() = 0;
    // Completes the archive and appends all of it to stream at its position.
    virtual void FinalizeZipFile(Stream& stream) = 0;

    // Drops an unfinished archive: a file target keeps its old content, nothing is copied
    // anywhere. Does nothing on an idle provider.
    virtual void DiscardZipFile() = 0;

    // A part written piece by piece. The default collects it in memory and hands it to AddFile;
    // providers that can stream override these.
    virtual void BeginFile(const std::string& file_path_and_name);
    virtual void WriteFileData(const char* data, std::size_t n);
    // Writing the part in place: room for at least min bytes, valid until the next call on the
    // provider; CommitFileData(n) adds its first n bytes to the part (see ZipWriter::Reserve).
    // The default hands out a scratch buffer and passes the committed bytes to WriteFileData;
    // the system provider hands out room inside the compressor's chunk, so nothing is copied.
    virtual std::span<char> ReserveFileData(std::size_t min);
    virtual void CommitFileData(std::size_t n);
    // Bytes of the part that can be replaced by as many until EndFile (see
    // ZipWriter::WritePlaceholder), where CanReplaceFileData says so; the default cannot.
    virtual bool CanReplaceFileData() const { return false; }
    virtual void WriteFilePlaceholder(std::string_view bytes);
    virtual void ReplaceFilePlaceholder(std::string_view bytes);
    virtual void EndFile();

    // The finished archive's size in bytes once finalised; 0 from providers that do not say.
    std::uint64_t FinishedSize() const { return finished_size_; }

  protected:
    std::uint64_t finished_size_ = 0;

  private:
    std::unique_ptr<MemoryStream> pending_;
    std::vector<char> scratch_;
    std::string pending_name_;
};

// A provider class: the factory through which the writer makes its provider.
class CustomZipProviderClass {
  public:
    virtual ~CustomZipProviderClass() = default;
    // The base class makes no provider.
    virtual std::unique_ptr<CustomZipProvider> CreateInstance() const { return nullptr; }
};

const CustomZipProviderClass* ZipProviderClass();
// Stores the class (null leaves the system without a provider); returns the one it replaces.
const CustomZipProviderClass* RegisterZipProviderClass(
    const CustomZipProviderClass* provider_class);

// The default provider: our ZIP writer over a file or an in-memory stream.
class SystemZipProvider : public CustomZipProvider {
  public:
    SystemZipProvider();
    ~SystemZipProvider() override;

    static const CustomZipProviderClass& Class();

    Stream* InitZipFile(const std::string& file_name) override;
    Stream* InitZipStream(Stream& sink) override;
    void AddFile(Stream& data, const std::string& file_path_and_name) override;
    void FinalizeZipFile() override;
    void FinalizeZipFile(Stream& stream) override;
    void DiscardZipFile() override;
    void BeginFile(const std::string& file_path_and_name) override;
    void WriteFileData(const char* data, std::size_t n) override;
    std::span<char> ReserveFileData(std::size_t min) override;
    void CommitFileData(std::size_t n) override;
    // Only where the archive is sought, not where it goes out as it is made.
    bool CanReplaceFileData() const override { return zip_file_ && !streamed_; }
    void WriteFilePlaceholder(std::string_view bytes) override;
    void ReplaceFilePlaceholder(std::string_view bytes) override;
    void EndFile() override;

  private:
    std::unique_ptr<SafeFile> file_;       // the file target, when there is one
    std::unique_ptr<BlockStream> memory_;  // the in-memory target otherwise
    Stream* stream_ = nullptr;             // whichever of the two is open
    std::unique_ptr<ZipWriter> zip_file_;
    bool streamed_ = false;
};

}  // namespace qs
