// SPDX-License-Identifier: Apache-2.0
#include "app/export_while_fetching.h"

#include "db/streamed_fetch.h"

namespace qs {

class FetchingGrid::FetchingDataset final : public Dataset {
  public:
    FetchingDataset(Dataset& inner, StreamedFetch& fetch) : inner_(inner), fetch_(fetch) {}
    void DisableControls() override { inner_.DisableControls(); }
    void EnableControls() override { inner_.EnableControls(); }
    // The records so far; the walk goes on until Eof, not up to a count taken at its start.
    std::int64_t RecordCount() override { return inner_.RecordCount(); }
    bool RecordCountKnown() override { return false; }
    bool IsSequenced() override { return false; }
    void First() override { inner_.First(); }
    bool Eof() override {
        // The walk stands past the stored rows: the next block read, once there, goes on.
        while (inner_.Eof())
            if (!fetch_.TakeNext()) return true;
        return false;
    }
    void Next() override { inner_.Next(); }
    std::int64_t RecNo() override { return inner_.RecNo(); }
    Dataset& Inner() const { return inner_; }

  private:
    Dataset& inner_;
    StreamedFetch& fetch_;
};

FetchingGrid::FetchingGrid(Grid& grid, StreamedFetch& fetch) : grid_(grid), fetch_(fetch) {}

FetchingGrid::~FetchingGrid() = default;

Dataset* FetchingGrid::DataSet() {
    Dataset* inner = grid_.DataSet();
    if (!inner) return nullptr;
    // The walk and the writer each ask; they must get the same object.
    if (!dataset_ || &dataset_->Inner() != inner)
        dataset_ = std::make_unique<FetchingDataset>(*inner, fetch_);
    return dataset_.get();
}

}  // namespace qs
