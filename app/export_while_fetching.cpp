// SPDX-License-Identifier: Apache-2.0
#include "app/export_while_fetching.h"

#include "db/streamed_fetch.h"

namespace qs {

class FetchingGrid::FetchingDataset final : public ForwardingDataset {
  public:
    FetchingDataset(Dataset& inner, StreamedFetch& fetch)
        : ForwardingDataset(inner), fetch_(fetch) {}
    // The records so far; the walk goes on until Eof, not up to a count taken at its start.
    bool RecordCountKnown() override { return false; }
    bool IsSequenced() override { return false; }
    bool Eof() override {
        // The walk stands past the stored rows: the next block read, once there, goes on.
        while (inner_.Eof())
            if (!fetch_.TakeNext()) return true;
        return false;
    }

  private:
    StreamedFetch& fetch_;
};

FetchingGrid::FetchingGrid(Grid& grid, StreamedFetch& fetch)
    : ForwardingGrid(grid), fetch_(fetch) {}

FetchingGrid::~FetchingGrid() = default;

Dataset* FetchingGrid::DataSet() {
    Dataset* inner = inner_.DataSet();
    if (!inner) return nullptr;
    // The walk and the writer each ask; they must get the same object.
    if (!dataset_ || &dataset_->Inner() != inner)
        dataset_ = std::make_unique<FetchingDataset>(*inner, fetch_);
    return dataset_.get();
}

}  // namespace qs
