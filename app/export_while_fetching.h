// SPDX-License-Identifier: Apache-2.0
// The grid an export walks while the rest of its result is still being read: the rows stored so
// far, then each block as the reading delivers it, waiting for it when the walk catches up. The
// count of records is known only at the end, so the writer lists its sheets after the last one.
#pragma once

#include <memory>

#include "export/grid.h"

namespace qs {

class StreamedFetch;

class FetchingGrid final : public ForwardingGrid {
  public:
    // Both borrowed; fetch reads the rest of the result that grid shows.
    FetchingGrid(Grid& grid, StreamedFetch& fetch);
    ~FetchingGrid() override;
    FetchingGrid(const FetchingGrid&) = delete;
    FetchingGrid& operator=(const FetchingGrid&) = delete;

    Dataset* DataSet() override;

  private:
    class FetchingDataset;

    StreamedFetch& fetch_;
    std::unique_ptr<FetchingDataset> dataset_;
};

}  // namespace qs
