/*
 * Shows a dump one line at a time, reading only the pages that are on screen through a
 * DumpPageReader. The view position lives in top_ (a page and a line within it), and every move
 * goes through kest::MoveLines and then SetTop, which sets the scroll bar and repaints. The scroll
 * bar's value is a page number, and UpdateScrollBar blocks its signals while setting it, so the
 * valueChanged handler only acts when the user moves the bar. paintEvent and TextOfLines lay out
 * the same lines from top_ and format them with LineText. paintEvent also shades the bad-block
 * byte and any search hit behind the hex text.
 */
#include "app/DumpHexView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "base/Geometry.h"

namespace {

constexpr int kMargin = 6;
// A row reads "spare 0800  FF FF ...": the first byte's column.
constexpr int kHexColumn = 6 + 4 + 2;
const QColor kSpareColour(0x1F, 0x5F, 0xA8);
const QColor kBlankColour(0x80, 0x80, 0x80);
const QColor kBadColour(0xF4, 0xB4, 0xB4);
const QColor kHitColour(0xFF, 0xE0, 0x70);

// Zero-padded, upper-case hex, e.g. Hex(0x800, 4) gives "0800" and Hex(10, 2) gives "0A"; the
// width is a minimum, so a longer value is not cut.
QString Hex(std::uint64_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

DumpHexView::DumpHexView(QWidget* parent) : QAbstractScrollArea(parent)
{
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    // Dragging the bar jumps to the start of the chosen page; a value equal to the current page is
    // ignored so the line within it is kept.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int page) {
        if (reader_ != nullptr && static_cast<std::uint64_t>(page) != top_.page)
            SetTop(kest::MoveLines(*reader_, {static_cast<std::uint64_t>(page), 0}, 0, rowBytes_));
    });
}

void DumpHexView::SetDump(kest::DumpPageReader* reader, std::function<bool(std::uint32_t)> isBad)
{
    reader_ = reader;
    isBad_ = std::move(isBad);
    highlightLength_ = 0;
    // The highlight and the position are reset first; with a reader, MoveLines with no movement
    // from the default position gives the first line to show.
    top_ = {};
    if (reader_ != nullptr)
        top_ = kest::MoveLines(*reader_, {}, 0, rowBytes_);
    UpdateScrollBar();
    viewport()->update();
}

void DumpHexView::SetRowBytes(std::uint32_t rowBytes)
{
    // Only the start of the top page survives a width change, so the view lands on that page's
    // heading rather than on the same row.
    const std::uint64_t offset = top_.page * kest::PageSize;
    rowBytes_ = rowBytes;
    GoToOffset(offset);
}

void DumpHexView::GoToOffset(std::uint64_t offset)
{
    if (reader_ == nullptr || reader_->Pages() == 0)
        return;
    // An offset past the end is clamped to the last page, but its in-page part is kept.
    const std::uint64_t page = std::min(offset / kest::PageSize, reader_->Pages() - 1);
    const auto inPage = static_cast<std::uint32_t>(offset % kest::PageSize);
    const std::uint32_t dataRows = kest::PageDataBytes / rowBytes_;
    const std::uint32_t line = inPage < kest::PageDataBytes ? 1 + inPage / rowBytes_
                                                             : 1 + dataRows + (inPage - kest::PageDataBytes) / rowBytes_;
    SetTop(kest::MoveLines(*reader_, {page, offset == page * kest::PageSize ? 0 : line}, 0, rowBytes_));
}

void DumpHexView::Highlight(kest::SearchArea area, std::uint64_t offset, std::size_t length)
{
    highlightArea_ = area;
    highlight_ = offset;
    highlightLength_ = length;
    // A length of 0 only clears the highlight; the view does not move.
    if (length > 0)
        GoToOffset(offset);
    viewport()->update();
}

int DumpHexView::VisibleLines() const
{
    // At least one line, even in a tiny viewport; e.g. a height of 212 with a line spacing of 20
    // gives (212 - 12) / 20 = 10.
    return std::max(1, (viewport()->height() - 2 * kMargin) / fontMetrics().lineSpacing());
}

void DumpHexView::MoveBy(std::int64_t lines)
{
    if (reader_ != nullptr)
        SetTop(kest::MoveLines(*reader_, top_, lines, rowBytes_));
}

void DumpHexView::SetTop(kest::ViewPosition top)
{
    top_ = top;
    UpdateScrollBar();
    viewport()->update();
}

void DumpHexView::UpdateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    // Without the blocker, setValue would fire the valueChanged handler and snap the view to the
    // start of the page.
    const QSignalBlocker blocker(bar);
    const std::uint64_t pages = reader_ != nullptr ? reader_->Pages() : 0;
    // QScrollBar works in int, so the page count is capped at INT32_MAX; with no reader or no
    // pages the range is 0..0.
    bar->setRange(0, pages == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(pages - 1, INT32_MAX)));
    // One page step is the number of whole dump pages that fit on screen, at least 1; e.g. 40
    // visible lines and 20 lines per page give 2.
    bar->setPageStep(std::max(1, VisibleLines() / static_cast<int>(kest::LinesPerPage(rowBytes_))));
    bar->setValue(static_cast<int>(std::min<std::uint64_t>(top_.page, INT32_MAX)));
}

// The sector is page / PagesPerSector, and the check only applies to the first page of a sector.
bool DumpHexView::IsBadMark(std::uint64_t page, std::uint32_t offset, const std::uint8_t* bytes) const
{
    // The mark is the first spare byte of a sector's first page.
    return page % kest::PagesPerSector == 0 && offset == kest::BadBlockByteOffset && isBad_ &&
           isBad_(static_cast<std::uint32_t>(page / kest::PagesPerSector)) && bytes != nullptr;
}

QString DumpHexView::LineText(const kest::ViewLine& line, const std::uint8_t* page) const
{
    using Kind = kest::ViewLine::Kind;
    // Blank runs and headings carry no bytes; only data and spare rows go on to the hex formatting
    // below.
    switch (line.kind) {
    case Kind::BlankRun:
        return QString::fromStdString(kest::BlankRunText(line.page, line.lastPage));
    case Kind::PageHeading: {
        QString text = QString::fromStdString(kest::PageHeading(line.page));
        if (line.page % kest::PagesPerSector == 0 && isBad_ && isBad_(static_cast<std::uint32_t>(line.page / kest::PagesPerSector)))
            text += QStringLiteral("  (bad block)");
        return text;
    }
    case Kind::DataRow:
    case Kind::SpareRow:
        break;
    }
    QString hex;
    QString ascii;
    // The row stops at PageSize, so the last row of a page can be shorter than rowBytes_.
    for (std::uint32_t at = line.offset; at < line.offset + rowBytes_ && at < kest::PageSize; ++at) {
        hex += Hex(page[at], 2) + QLatin1Char(' ');
        // Bytes outside printable ASCII (0x20 to 0x7E) show as '.'.
        ascii += page[at] >= 0x20 && page[at] < 0x7F ? QChar(page[at]) : QChar(u'.');
    }
    const QString area = line.kind == Kind::SpareRow ? QStringLiteral("spare ") : QStringLiteral("      ");
    // For example, a spare row at offset 0x800 reads "spare 0800  FF FF ... ......".
    return area + Hex(line.offset, 4) + QStringLiteral("  ") + hex + QLatin1Char(' ') + ascii;
}

QStringList DumpHexView::TextOfLines(std::size_t count)
{
    QStringList texts;
    if (reader_ == nullptr)
        return texts;
    std::vector<std::uint8_t> page(kest::PageSize);
    // UINT64_MAX means no page is loaded yet; each page is then read once for all its lines, and
    // blank runs read nothing.
    std::uint64_t loaded = UINT64_MAX;
    for (const kest::ViewLine& line : kest::LayOutLines(*reader_, top_.page, top_.line, count, rowBytes_)) {
        if (line.page != loaded && line.kind != kest::ViewLine::Kind::BlankRun) {
            reader_->ReadPage(line.page, page.data());
            loaded = line.page;
        }
        texts << LineText(line, page.data());
    }
    return texts;
}

void DumpHexView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    if (reader_ == nullptr)
        return;
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = metrics.lineSpacing();
    std::vector<std::uint8_t> page(kest::PageSize);
    std::uint64_t loaded = UINT64_MAX;
    int y = kMargin;
    using Kind = kest::ViewLine::Kind;
    for (const kest::ViewLine& line : kest::LayOutLines(*reader_, top_.page, top_.line,
                                                        static_cast<std::size_t>(VisibleLines()), rowBytes_)) {
        if (line.page != loaded && line.kind != Kind::BlankRun) {
            reader_->ReadPage(line.page, page.data());
            loaded = line.page;
        }
        const QString text = LineText(line, page.data());
        const bool row = line.kind == Kind::DataRow || line.kind == Kind::SpareRow;
        if (row) {
            // Cells behind the bytes: a sector's bad mark, and what a search found.
            for (std::uint32_t at = line.offset; at < line.offset + rowBytes_ && at < kest::PageSize; ++at) {
                // The file offset of the byte, as kest::InMatch expects it: page * PageSize + at.
                const std::uint64_t offset = line.page * kest::PageSize + at;
                const bool hit =
                    highlightLength_ > 0 && kest::InMatch(highlightArea_, highlight_, highlightLength_, offset);
                const bool bad = IsBadMark(line.page, at, page.data());
                if (!hit && !bad)
                    continue;
                // Measured on the line's own text: advances need not be whole pixels.
                const int column = static_cast<int>(kHexColumn + 3 * (at - line.offset));
                const int x = kMargin + metrics.horizontalAdvance(text.left(column));
                const int width = metrics.horizontalAdvance(text.mid(column, 2));
                // When a byte is both the bad mark and a hit, the bad colour wins.
                painter.fillRect(QRect(x, y, width, lineHeight), bad ? kBadColour : kHitColour);
            }
        }
        QFont font = painter.font();
        // Bold and italic are set again on every line, so one line's style never carries over to
        // the next.
        font.setBold(line.kind == Kind::PageHeading);
        font.setItalic(line.kind == Kind::BlankRun);
        painter.setFont(font);
        painter.setPen(line.kind == Kind::SpareRow   ? kSpareColour
                       : line.kind == Kind::BlankRun ? kBlankColour
                                                     : palette().text().color());
        painter.drawText(kMargin, y + metrics.ascent(), text);
        y += lineHeight;
    }
}

void DumpHexView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void DumpHexView::wheelEvent(QWheelEvent* event)
{
    // One standard wheel notch (120) moves 3 lines; turning the wheel forward gives a positive
    // delta, so it scrolls up.
    MoveBy(-event->angleDelta().y() / 40);
}

void DumpHexView::keyPressEvent(QKeyEvent* event)
{
    // Without a dump, every key goes to the base class.
    if (reader_ == nullptr) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        MoveBy(1);
        return;
    case Qt::Key_Up:
        MoveBy(-1);
        return;
    case Qt::Key_PageDown:
        // Paging keeps one line of the previous screen in view.
        MoveBy(VisibleLines() - 1);
        return;
    case Qt::Key_PageUp:
        MoveBy(-(VisibleLines() - 1));
        return;
    case Qt::Key_Home:
        SetTop(kest::MoveLines(*reader_, {}, 0, rowBytes_));
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}
