// SPDX-License-Identifier: Apache-2.0
// A label that wraps its text to its width and, when the wrapped text is still taller than the
// label, shows as much as fits ending in "…". The whole text is always its tooltip, so nothing
// said is lost to a narrow window.
#pragma once

#include <QLabel>

namespace qs {

class FittedLabel : public QLabel {
  public:
    explicit FittedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }
    // Whether the whole text shows.
    bool ShowsAll() const { return text() == full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Fit();
    bool Fits(const QString& text) const;

    QString full_;
};

}  // namespace qs
