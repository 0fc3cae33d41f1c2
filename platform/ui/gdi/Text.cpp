// Fonts, text output, text metrics and text layout of the device context.
#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/gdi/internal/GdiState.h"

using ui_detail::DcState;

namespace {

// ToQFont falls back to this pixel size when a font asks for height zero.
constexpr int kDefaultPixelHeight = 13;
// Any LOGFONTW weight is pulled into the range 100 to 900 before it is cast to QFont::Weight.
constexpr int kMinWeight = 100;
constexpr int kMaxWeight = 900;

// Reads up to the first zero or the end of the array, so a face name that fills lfFaceName without
// a terminator is still read within bounds.
std::u16string FaceOf(const LOGFONTW& font)
{
    std::u16string face;
    for (WCHAR c : font.lfFaceName) {
        if (!c)
            break;
        face.push_back(c);
    }
    return face;
}

}  // namespace

TFont::TFont(const char16_t* face, int height, int weight) : TFont(face, height, 0, 0, 0, weight) {}

// A null face becomes an empty one, which ToQFont later turns into the application font.
TFont::TFont(const char16_t* face, int height, int width, int escapement, int orientation, int weight,
             BYTE pitchAndFamily, BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet)
{
    face_ = face ? face : u"";
    font_.lfHeight = height;
    font_.lfWidth = width;
    font_.lfEscapement = escapement;
    font_.lfOrientation = orientation;
    font_.lfWeight = weight;
    font_.lfItalic = italic;
    font_.lfUnderline = underline;
    font_.lfStrikeOut = strikeOut;
    font_.lfCharSet = charSet;
    font_.lfPitchAndFamily = pitchAndFamily;
    // The name is cut to leave room for the terminator, and face_ is cut along with it so that
    // both copies of the name stay equal.
    size_t n = std::min(face_.size(), size_t(LF_FACESIZE - 1));
    face_.resize(n);
    std::copy_n(face_.begin(), n, font_.lfFaceName);
}

// The last slot is forced to zero because a caller's structure may hold a name that fills the
// whole array.
TFont::TFont(const LOGFONTW& font) : face_(FaceOf(font)), font_(font) { font_.lfFaceName[LF_FACESIZE - 1] = 0; }

TFont DefaultGuiFont()
{
    // QApplication::font() is read next, so the toolkit has to be up first.
    EnsureToolkit();
    QFont font = QApplication::font();
    QFontMetrics metrics(font);
    // A font sized in points reports a pixelSize() of -1, and its metrics stand in. The result is
    // passed on negated because ToQFont reads a negative height as the character size and a
    // positive one as the whole cell.
    int pixels = font.pixelSize() > 0 ? font.pixelSize() : metrics.ascent() + metrics.descent() - metrics.leading();
    std::u16string face = ui_detail::FromQString(font.family());
    return TFont(face.c_str(), -std::max(1, pixels), 0, 0, 0, FW_NORMAL);
}

namespace ui_detail {

QFont ToQFont(const TFont& tfont, const QPaintDevice* device)
{
    const LOGFONTW& lf = tfont.GetObject();
    QFont font = tfont.Face().empty() ? QApplication::font() : QFont(ToQString(tfont.Face()));
    // FW_DONTCARE is zero, so without this step the clamp below would turn "no preference" into
    // the thinnest weight.
    int weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    font.setWeight(QFont::Weight(std::clamp(weight, kMinWeight, kMaxWeight)));
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    if (lf.lfHeight < 0) {
        font.setPixelSize(-lf.lfHeight);
    } else if (lf.lfHeight > 0) {
        // A positive height is the whole cell (ascent and descent).
        font.setPixelSize(lf.lfHeight);
        // The font is first set at the wanted height to learn how large its cell comes out, then
        // scaled by that ratio. For a height of 20 whose trial cell measures 24, the size becomes
        // 20 * 20 / 24, rounded to 17 pixels.
        QFontMetrics metrics(font, const_cast<QPaintDevice*>(device));
        int cell = std::max(1, metrics.ascent() + metrics.descent());
        font.setPixelSize(std::max(1, int(std::lround(double(lf.lfHeight) * lf.lfHeight / cell))));
    } else {
        font.setPixelSize(kDefaultPixelHeight);
    }
    // The stretch is a percentage of the natural average width, so it is worked out after the
    // pixel size is final. A width of 6 against an average of 8 gives 75. Zero keeps the font's
    // own proportions.
    if (lf.lfWidth > 0) {
        QFontMetrics metrics(font, const_cast<QPaintDevice*>(device));
        int average = std::max(1, metrics.averageCharWidth());
        font.setStretch(std::clamp(lf.lfWidth * 100 / average, 1, 4000));
    }
    return font;
}

// True only in the two modes with free extents, and only when both window extents are non-zero,
// which is what lets ToDeviceY divide by them. Equal extents count as unscaled.
bool IsScaled(const DcState& state)
{
    return (state.mapMode == MM_ISOTROPIC || state.mapMode == MM_ANISOTROPIC) && state.windowExt.cx &&
           state.windowExt.cy && !(state.windowExt == state.viewportExt);
}

// Converts a length, not a point: origins play no part and the extents' signs are dropped. The
// sign of the value itself survives, so a negative font height stays negative. With window extent
// 200 and viewport extent 100, -30 becomes -15.
int ToDeviceY(const DcState& state, int logical)
{
    return IsScaled(state) ? MulDiv(logical, std::abs(state.viewportExt.cy), std::abs(state.windowExt.cy)) : logical;
}

// The inverse for widths. IsScaled checks the window extents only, so the viewport extent, which
// is the divisor here, needs its own test for zero.
int ToLogicalX(const DcState& state, int device)
{
    if (!IsScaled(state) || !state.viewportExt.cx)
        return device;
    return MulDiv(device, std::abs(state.windowExt.cx), std::abs(state.viewportExt.cx));
}

int ToLogicalY(const DcState& state, int device)
{
    if (!IsScaled(state) || !state.viewportExt.cy)
        return device;
    return MulDiv(device, std::abs(state.windowExt.cy), std::abs(state.viewportExt.cy));
}

namespace {

// Builds the font from the top of the font stack without looking at the memo. In a scaled mode it
// works on a copy of the LOGFONTW, so the selected font keeps its logical size and follows later
// changes of the extents.
QFont CurrentQFontAsSelected(const DcState& state)
{
    if (state.fonts.empty())
        return QApplication::font();
    if (!IsScaled(state))
        return ToQFont(state.fonts.back(), state.device);
    // Font heights are logical units, as the rest of the drawing.
    LOGFONTW font = state.fonts.back().GetObject();
    font.lfHeight = ToDeviceY(state, font.lfHeight);
    if (font.lfWidth && state.windowExt.cx)
        font.lfWidth = MulDiv(font.lfWidth, std::abs(state.viewportExt.cx), std::abs(state.windowExt.cx));
    return ToQFont(TFont(font), state.device);
}

}  // namespace

// Returns the remembered font while all the inputs it was built from are unchanged, and rebuilds
// it otherwise. A new DcState field that influences the font must be added both to this comparison
// and to the assignments below, or a stale font will be returned.
QFont CurrentQFont(const DcState& state)
{
    DcState::FontMemo& memo = state.fontMemo;
    const TFont* selected = state.fonts.empty() ? nullptr : &state.fonts.back();
    if (memo.valid && memo.selected == (selected != nullptr) && memo.mapMode == state.mapMode &&
        memo.windowExt == state.windowExt && memo.viewportExt == state.viewportExt &&
        memo.monochrome == state.monochrome && memo.device == state.device &&
        (selected ? memo.face == selected->Face() &&
                        std::memcmp(&memo.logFont, &selected->GetObject(), sizeof(LOGFONTW)) == 0
                  : memo.applicationFont == QApplication::font()))
        return memo.font;
    QFont font = CurrentQFontAsSelected(state);
    // A one-bit bitmap holds no grey: its text is drawn without smoothing, as GDI does.
    if (state.monochrome)
        font.setStyleStrategy(QFont::NoAntialias);
    // Starting from an empty memo also drops the text width kept by TextAdvance, which belonged to
    // the previous font.
    memo = DcState::FontMemo();
    memo.valid = true;
    memo.selected = selected != nullptr;
    if (selected) {
        memo.face = selected->Face();
        memo.logFont = selected->GetObject();
    } else {
        memo.applicationFont = QApplication::font();
    }
    memo.mapMode = state.mapMode;
    memo.windowExt = state.windowExt;
    memo.viewportExt = state.viewportExt;
    memo.monochrome = state.monochrome;
    memo.device = state.device;
    memo.font = font;
    return font;
}

// Remembers the width of the last measured string only. The memo is tied to the font, not to the
// metrics passed in, so call CurrentQFont first and pass metrics made from its result, as
// ExtTextOut does.
int TextAdvance(const DcState& state, const QFontMetrics& metrics, const QString& text)
{
    DcState::FontMemo& memo = state.fontMemo;
    if (memo.valid && memo.measured && memo.text == text)
        return memo.advance;
    const int advance = metrics.horizontalAdvance(text);
    if (memo.valid) {
        memo.measured = true;
        memo.text = text;
        memo.advance = advance;
    }
    return advance;
}

}  // namespace ui_detail

using namespace ui_detail;

// Fonts form a stack whose last entry is the selected one. Pair each call with RestoreFont to get
// the previous font back; popping an empty stack does nothing.
void TDC::SelectObject(const TFont& font) { state_->fonts.push_back(font); }

void TDC::RestoreFont()
{
    if (!state_->fonts.empty())
        state_->fonts.pop_back();
}

UINT TDC::SetTextAlign(UINT flags)
{
    UINT old = state_->textAlign;
    state_->textAlign = flags;
    return old;
}

UINT TDC::GetTextAlign() const { return state_->textAlign; }

// Measures the device font and converts the results back to logical units, so that callers can lay
// out text in the units they draw in.
bool TDC::GetTextMetrics(TEXTMETRICW& tm) const
{
    QFont font = CurrentQFont(*state_);
    QFontMetrics metrics(font, state_->device);
    tm = TEXTMETRICW{};
    const DcState& s = *state_;
    tm.tmAscent = ToLogicalY(s, metrics.ascent());
    tm.tmDescent = ToLogicalY(s, metrics.descent());
    // Added up from the converted parts, not converted separately, so rounding cannot make the
    // height differ from ascent plus descent.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    int em = ToLogicalY(s, font.pixelSize() > 0 ? font.pixelSize() : metrics.ascent() + metrics.descent());
    // The part of the cell beyond the character size: ascent 15, descent 4 and a size of 16 leave
    // 3. It is held at zero for fonts whose cell is smaller than their size.
    tm.tmInternalLeading = std::max(0, int(tm.tmHeight) - em);
    tm.tmExternalLeading = ToLogicalY(s, std::max(0, metrics.leading()));
    tm.tmAveCharWidth = ToLogicalX(s, metrics.averageCharWidth());
    tm.tmMaxCharWidth = ToLogicalX(s, metrics.maxWidth());
    tm.tmWeight = state_->fonts.empty() ? FW_NORMAL : state_->fonts.back().Weight();
    tm.tmItalic = font.italic();
    tm.tmUnderlined = font.underline();
    tm.tmStruckOut = font.strikeOut();
    tm.tmFirstChar = u' ';
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    constexpr BYTE kVariablePitch = 0x01, kTrueType = 0x04;  // the bit named "fixed" means variable
    tm.tmPitchAndFamily = BYTE((font.fixedPitch() ? 0 : kVariablePitch) | kTrueType);
    tm.tmCharSet = state_->fonts.empty() ? DEFAULT_CHARSET : state_->fonts.back().GetObject().lfCharSet;
    tm.tmDigitizedAspectX = GetDeviceCaps(LOGPIXELSX);
    tm.tmDigitizedAspectY = GetDeviceCaps(LOGPIXELSY);
    return true;
}

// Fills the optional background, works out the width and the offsets from the reference point,
// then draws in a coordinate system moved to that point. The other text calls here end up in this
// one. A null or empty text still succeeds, and a DC without a painter returns false.
bool TDC::ExtTextOut(int x, int y, UINT options, const TRect* rect, const char16_t* text, int count, const int* dx)
{
    QPainter* p = state_->painter;
    if (!p)
        return false;
    PreparePlain(*state_);
    // Done before the test for empty text, so a call with ETO_OPAQUE and no text works as a plain
    // rectangle fill.
    if (rect && (options & ETO_OPAQUE))
        p->fillRect(ToQRect(RectToDevice(*this, *rect)), ToQColor(state_->bkColor));
    if (!text || count == 0)
        return true;
    QString s = ToQString(text, count);
    QFont font = CurrentQFont(*state_);
    QFontMetrics metrics(font, state_->device);
    UINT align = state_->textAlign;
    bool updateCp = align & TA_UPDATECP;
    // Laying the text out for its width only where the width is used.
    const bool widthUsed = dx || updateCp || state_->bkMode == OPAQUE || (align & TA_HORIZONTAL_MASK) != TA_LEFT;
    int width = 0;
    // Reads one advance for each UTF-16 unit, so dx must hold at least as many entries as the text
    // has units.
    if (dx)
        for (int i = 0; i < s.size(); ++i)
            width += dx[i];
    else if (widthUsed)
        width = TextAdvance(*state_, metrics, s);

    TPoint at = LogicalToDevice(updateCp ? state_->position : TPoint(x, y));
    int start = 0;
    switch (align & TA_HORIZONTAL_MASK) {
    case TA_CENTER:
        start = -width / 2;
        break;
    case TA_RIGHT:
        start = -width;
        break;
    default:
        break;
    }
    // Distance from the reference point down to the base line, which is where drawText places
    // text. With ascent 12, descent 3 and y at 100, top alignment puts the base line at 112,
    // bottom alignment at 97 and base line alignment at 100.
    int baseline = metrics.ascent();
    switch (align & TA_VERTICAL_MASK) {
    case TA_BASELINE:
        baseline = 0;
        break;
    case TA_BOTTOM:
        baseline = -metrics.descent();
        break;
    default:
        break;
    }

    p->save();
    // The clip has to be set before translate and rotate, because the rectangle is in
    // untransformed device coordinates. Intersecting keeps a clip already selected into the DC in
    // force.
    if (rect && (options & ETO_CLIPPED))
        p->setClipRect(ToQRect(RectToDevice(*this, *rect)), p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p->setFont(font);
    p->translate(at.x, at.y);
    // Escapement turns the base line counter-clockwise, in tenths of a degree.
    int escapement = state_->fonts.empty() ? 0 : state_->fonts.back().Escapement();
    // QPainter turns clockwise for positive angles, hence the minus: an escapement of 900 becomes
    // -90 degrees. The turn is about the reference point, and the background below turns with the
    // text.
    if (escapement % 3600)
        p->rotate(-escapement / 10.0);
    if (state_->bkMode == OPAQUE)
        p->fillRect(QRect(start, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                    ToQColor(state_->bkColor));
    p->setPen(ToQColor(state_->textColor));
    if (dx) {
        int pos = start;
        for (int i = 0; i < s.size(); ++i) {
            p->drawText(QPoint(pos, baseline), QString(s[i]));
            pos += dx[i];
        }
    } else {
        p->drawText(QPoint(start, baseline), s);
    }
    p->restore();
    if (updateCp && (align & TA_HORIZONTAL_MASK) == TA_LEFT)
        state_->position.x += dx ? width : ToLogicalX(*state_, width);
    return true;
}

LONG TDC::TabbedTextOut(int x, int y, const char16_t* text, int count, int tabCount, const int* tabPositions,
                        int tabOrigin)
{
    constexpr int kTabCharacters = 8;
    if (!text)
        return 0;
    if (count < 0)
        count = int(std::char_traits<char16_t>::length(text));
    QFont font = CurrentQFont(*state_);
    QFontMetrics metrics(font, state_->device);
    // A single tab position is a repeating interval. Otherwise stops lie eight average characters
    // apart, which also serves once a list of several positions is used up.
    int every = tabCount == 1 && tabPositions ? tabPositions[0] : metrics.averageCharWidth() * kTabCharacters;
    every = std::max(1, every);
    // Returns the first stop strictly beyond pos, so a tab met exactly on a stop moves on to the
    // next. With origin 0 and an interval of 64, both 64 and 70 lead to 128.
    auto nextStop = [&](int pos) {
        if (tabCount > 1 && tabPositions)
            for (int i = 0; i < tabCount; ++i)
                if (tabOrigin + tabPositions[i] > pos)
                    return tabOrigin + tabPositions[i];
        return tabOrigin + ((pos - tabOrigin) / every + 1) * every;
    };
    // With TA_UPDATECP set, ExtTextOut would ignore the x given for each run and draw at the
    // current position instead.
    UINT savedAlign = SetTextAlign(state_->textAlign & ~TA_UPDATECP);
    int pos = x;
    int start = 0;
    // Runs one step past the text, so the end acts like a final tab and the last run is drawn by
    // the same code.
    for (int i = 0; i <= count; ++i) {
        if (i < count && text[i] != u'\t')
            continue;
        if (i > start) {
            ExtTextOut(pos, y, 0, nullptr, text + start, i - start);
            pos += metrics.horizontalAdvance(ToQString(text + start, i - start));
        }
        if (i < count)
            pos = nextStop(pos);
        start = i + 1;
    }
    SetTextAlign(savedAlign);
    int height = metrics.ascent() + metrics.descent();
    return LONG(MAKELONG(WORD(pos - x), WORD(height)));
}

bool TDC::TextOut(int x, int y, const char16_t* text, int count)
{
    // ExtTextOut does not measure a negative count itself, so the length of zero-terminated text
    // is found here.
    if (count < 0)
        count = text ? int(std::char_traits<char16_t>::length(text)) : 0;
    return ExtTextOut(x, y, 0, nullptr, text, count);
}

// ---- DrawText ------------------------------------------------------------------------

namespace {

struct Line {
    QString text;
    int underline = -1;  // the index of the character a prefix marked, or -1
};

// "&x" marks x (underlined), "&&" is one ampersand.
Line StripPrefix(const QString& text, bool prefixes)
{
    Line line;
    if (!prefixes) {
        line.text = text;
        return line;
    }
    for (int i = 0; i < text.size(); ++i) {
        // An ampersand at the very end has nothing to mark and is kept as text. "Save &As" gives
        // "Save As" with underline 5; only the first mark counts.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&' && line.underline < 0)
                line.underline = int(line.text.size());
        }
        line.text.append(text[i]);
    }
    return line;
}

// Replaces a tab by blanks until the text reaches the next stop. Blanks rarely fit exactly, so the
// text may end slightly beyond it. As next is greater than pos, a tab yields at least one blank.
QString ExpandTabs(const QString& text, const QFontMetrics& metrics)
{
    constexpr int kTabCharacters = 8;
    QString out;
    int tab = std::max(1, metrics.averageCharWidth() * kTabCharacters);
    for (QChar c : text) {
        if (c != u'\t') {
            out.append(c);
            continue;
        }
        int pos = metrics.horizontalAdvance(out);
        int next = (pos / tab + 1) * tab;
        while (metrics.horizontalAdvance(out) < next)
            out.append(u' ');
    }
    return out;
}

// Breaks a paragraph at blanks so that each line fits the width; a word longer than the
// width stays whole on its own line.
std::vector<QString> WrapWords(const QString& paragraph, int width, const QFontMetrics& metrics)
{
    std::vector<QString> lines;
    QString current;
    // Neighbouring blanks give empty words, and joining those again keeps the double blanks inside
    // a line.
    const QStringList words = paragraph.split(u' ');
    for (const QString& word : words) {
        QString candidate = current.isEmpty() ? word : current + u' ' + word;
        if (current.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
            current = candidate;
            continue;
        }
        lines.push_back(current);
        current = word;
    }
    // Pushed even when empty, so an empty paragraph still takes up one line of height.
    lines.push_back(current);
    return lines;
}

const QString kEllipsis = QStringLiteral("...");

// The longest start of the text that fits with "..." after it.
QString ElideEnd(const QString& text, int width, const QFontMetrics& metrics)
{
    // Shortens one character at a time and stops at zero, so a width too small even for the dots
    // still returns "...".
    int keep = int(text.size());
    while (keep > 0 && metrics.horizontalAdvance(text.left(keep) + kEllipsis) > width)
        --keep;
    return text.left(keep) + kEllipsis;
}

// Keeps the last part of a path whole and shortens what comes before it.
QString ElidePath(const QString& text, int width, const QFontMetrics& metrics)
{
    // Without a separator, or with the only one at the very start, there is nothing before the
    // last part to shorten, so the end is cut instead. The tail keeps its separator, as in
    // "C:\di...\file.txt".
    qsizetype cut = std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u'/'));
    if (cut <= 0)
        return ElideEnd(text, width, metrics);
    QString tail = text.mid(cut);
    int keep = int(cut);
    while (keep > 0 && metrics.horizontalAdvance(text.left(keep) + kEllipsis + tail) > width)
        --keep;
    return text.left(keep) + kEllipsis + tail;
}

}  // namespace

int TDC::DrawText(const char16_t* text, int count, const TRect& rect, UINT format)
{
    TRect r = rect;
    // Works on a copy of the rectangle and drops the two flags that write to the caller's data, so
    // text and rectangle stay untouched.
    return DrawText(text, count, r, format & ~(DT_MODIFYSTRING | DT_CALCRECT));
}

// Splits the text into lines, shortens them if asked, then either reports the size or draws each
// line through ExtTextOut.
int TDC::DrawText(const char16_t* constText, int count, TRect& rect, UINT format)
{
    auto* text = const_cast<char16_t*>(constText);
    if (!text)
        return 0;
    if (count < 0)
        count = int(std::char_traits<char16_t>::length(text));
    QFont font = CurrentQFont(*state_);
    QFontMetrics metrics(font, state_->device);
    QString all = ToQString(text, count);
    // Leaves "\r\n" as a single line break for the split below.
    all.remove(u'\r');
    if (format & DT_EXPANDTABS)
        all = ExpandTabs(all, metrics);
    int width = rect.Width();

    std::vector<Line> lines;
    const QStringList paragraphs = (format & DT_SINGLELINE) ? QStringList{QString(all).replace(u'\n', u' ')} : all.split(u'\n');
    for (const QString& paragraph : paragraphs) {
        std::vector<QString> pieces{paragraph};
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            pieces = WrapWords(paragraph, width, metrics);
        // Prefixes are removed after wrapping, so each underline index counts from the start of
        // its own line.
        for (const QString& piece : pieces)
            lines.push_back(StripPrefix(piece, !(format & DT_NOPREFIX)));
    }
    UINT ellipsis = format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS);
    if (ellipsis && !(format & DT_CALCRECT)) {
        for (Line& line : lines) {
            if (metrics.horizontalAdvance(line.text) <= width)
                continue;
            line.text = (ellipsis & DT_PATH_ELLIPSIS) ? ElidePath(line.text, width, metrics) : ElideEnd(line.text, width, metrics);
            // The marked character may have been cut away or moved, so the index no longer means
            // anything.
            line.underline = -1;
        }
        if ((format & DT_MODIFYSTRING) && lines.size() == 1) {
            std::u16string shortened = FromQString(lines.front().text);
            std::copy(shortened.begin(), shortened.end(), text);
            text[shortened.size()] = 0;
        }
    }

    int lineHeight = metrics.ascent() + metrics.descent();
    int total = lineHeight * int(lines.size());
    int widest = 0;
    for (const Line& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line.text));
    // Measuring changes only the right and bottom edges and returns before anything is drawn.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + widest;
        rect.bottom = rect.top + total;
        return total;
    }

    int top = rect.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect.top + (rect.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect.bottom - lineHeight;
    }
    // The positions below are top-left corners, while ExtTextOut reads the alignment from the DC.
    // This also clears TA_UPDATECP, and the caller's flags are put back after the loop.
    UINT savedAlign = SetTextAlign(TA_LEFT | TA_TOP);
    UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    int y = top;
    for (const Line& line : lines) {
        int lineWidth = metrics.horizontalAdvance(line.text);
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (width - lineWidth) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - lineWidth;
        std::u16string chars = FromQString(line.text);
        ExtTextOut(x, y, options, &rect, chars.c_str(), int(chars.size()));
        if (line.underline >= 0 && state_->painter) {
            // Measuring the text up to the marked character and then including it gives both ends
            // of the underline, drawn as a one-pixel bar just below the base line.
            int from = metrics.horizontalAdvance(line.text.left(line.underline));
            int to = metrics.horizontalAdvance(line.text.left(line.underline + 1));
            TPoint a = LogicalToDevice(TPoint(x + from, y + metrics.ascent() + 1));
            TPoint b = LogicalToDevice(TPoint(x + to, y + metrics.ascent() + 1));
            PreparePlain(*state_);
            state_->painter->fillRect(QRect(a.x, a.y, std::max(1, b.x - a.x), 1), ToQColor(state_->textColor));
        }
        y += lineHeight;
    }
    SetTextAlign(savedAlign);
    // Counts from the top of the rectangle to the bottom of the text: a 16-pixel line centred in a
    // height of 40 starts 12 down and returns 28.
    return total + (top - rect.top);
}
