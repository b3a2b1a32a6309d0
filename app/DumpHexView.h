// The lines of a dump as the viewer paints them: each page under its heading, its data
// bytes in rows, its spare bytes apart in their own colour, runs of blank pages as one
// line, the bad-block byte of a sector marked bad in red. Only the pages on screen are
// read; the scroll bar counts pages, so an 8 GiB dump scrolls like a small one.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "dump/DumpView.h"

class DumpHexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DumpHexView(QWidget* parent = nullptr);

    // Shows the dump from its first page, or nothing (null). `isBad` tells whether a
    // sector of the file counts as bad.
    void SetDump(kest::DumpPageReader* reader, std::function<bool(std::uint32_t sector)> isBad);
    void SetRowBytes(std::uint32_t rowBytes);
    // Brings the row that holds this file offset to the top.
    void GoToOffset(std::uint64_t offset);
    // Marks the bytes of `area` a search found (length 0: none) and brings them into view.
    void Highlight(kest::SearchArea area, std::uint64_t offset, std::size_t length);

    kest::ViewPosition Top() const { return top_; }
    // The text of `count` lines from the top, as they are painted.
    QStringList TextOfLines(std::size_t count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int VisibleLines() const;
    void MoveBy(std::int64_t lines);
    void SetTop(kest::ViewPosition top);
    void UpdateScrollBar();
    QString LineText(const kest::ViewLine& line, const std::uint8_t* page) const;
    bool IsBadMark(std::uint64_t page, std::uint32_t offset, const std::uint8_t* bytes) const;

    kest::DumpPageReader* reader_ = nullptr;
    std::function<bool(std::uint32_t)> isBad_;
    std::uint32_t rowBytes_ = 16;
    kest::ViewPosition top_;
    kest::SearchArea highlightArea_ = kest::SearchArea::Raw;
    std::uint64_t highlight_ = 0;
    std::size_t highlightLength_ = 0;
};
