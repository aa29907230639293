#include "exchange/import_kml.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "app/files.h"
#include "app/lines.h"
#include "app/numbers.h"
#include "app/parallel.h"
#include "app/paths.h"
#include "app/text.h"
#include "exchange/cp1253.h"
#include "geodesy/chains.h"

namespace egsa {

namespace {

constexpr std::size_t None = std::string_view::npos;

constexpr std::string_view NameOpen = "<name>";
constexpr std::string_view NameClose = "</name>";
constexpr std::string_view CoordinatesOpen = "<coordinates>";
constexpr std::string_view CoordinatesClose = "</coordinates>";
constexpr std::string_view PointName = "<Point";
constexpr std::string_view LineStringName = "<LineString";
constexpr std::string_view PolygonName = "<Polygon";

constexpr std::string_view PointHeader = "(\"POINT\" ";
constexpr std::string_view LineStringHeader = "(\"POLYLINE\" ";
constexpr std::string_view PolygonHeader = "(\"POLYGON\" ";

// The tags the scan looks for. A geometry tag is its name followed by '>',
// a blank or the line's end, so that it may carry attributes; the others
// are exact texts.
enum class Tag {
    NameOpen,
    NameClose,
    CoordinatesOpen,
    CoordinatesClose,
    Point,
    LineString,
    Polygon,
    Other // no tag of the scan's
};

constexpr std::size_t TagKinds = static_cast<std::size_t>(Tag::Other);

constexpr bool IsGeometry(Tag tag) {
    return tag == Tag::Point || tag == Tag::LineString || tag == Tag::Polygon;
}

// True when text holds Literal at offset at. The literal's length is known
// where this is compiled, so the comparison takes a few instructions.
template <const std::string_view &Literal>
bool HoldsAt(std::string_view text, std::size_t at) {
    return text.size() - at >= Literal.size() &&
           std::memcmp(text.data() + at, Literal.data(), Literal.size()) == 0;
}

// What ends a geometry tag's name: '>', a blank, or the end of the line
// (its line feed).
bool EndsTagName(std::string_view line, std::size_t at) {
    if (at == line.size())
        return true;
    char c = line[at];
    return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The geometry tag named Name at line[at], or Tag::Other.
template <const std::string_view &Name>
Tag GeometryAt(std::string_view line, std::size_t at, Tag tag) {
    return HoldsAt<Name>(line, at) && EndsTagName(line, at + Name.size())
               ? tag
               : Tag::Other;
}

// The tag that starts at line[at], a '<'. line runs to the end of its line
// in the text, so that what follows a geometry tag's name is always seen.
Tag TagAt(std::string_view line, std::size_t at) {
    switch (at + 1 < line.size() ? line[at + 1] : '\0') {
    case 'n':
        return HoldsAt<NameOpen>(line, at) ? Tag::NameOpen : Tag::Other;
    case 'c':
        return HoldsAt<CoordinatesOpen>(line, at) ? Tag::CoordinatesOpen
                                                  : Tag::Other;
    case '/':
        if (HoldsAt<NameClose>(line, at))
            return Tag::NameClose;
        return HoldsAt<CoordinatesClose>(line, at) ? Tag::CoordinatesClose
                                                   : Tag::Other;
    case 'P':
        if (Tag tag = GeometryAt<PointName>(line, at, Tag::Point);
            tag != Tag::Other)
            return tag;
        return GeometryAt<PolygonName>(line, at, Tag::Polygon);
    case 'L':
        return GeometryAt<LineStringName>(line, at, Tag::LineString);
    default:
        return Tag::Other;
    }
}

// The offset of the first occurrence of each tag in a line, or None.
struct LineTags {
    std::size_t first[TagKinds];

    LineTags() { std::fill(std::begin(first), std::end(first), None); }
    std::size_t operator[](Tag tag) const {
        return first[static_cast<std::size_t>(tag)];
    }
    // The tags of line[begin, end), the line cut to that part; a tag lies
    // wholly inside the part or wholly outside it.
    void Narrow(std::size_t begin, std::size_t end) {
        for (std::size_t &at : first)
            at = at != None && at >= begin && at < end ? at - begin : None;
    }
};

// One sweep over line from '<' to '<' notes the first of each tag in tags.
// Without cut, it tells whether the line holds two or more geometry tags,
// stopping at the second (tags are then incomplete); with cut, it stops at
// the first "<name>" or geometry tag after the line's start and gives its
// offset, where the line is cut, or the line's size.
std::size_t SweepTags(std::string_view line, bool cut, LineTags &tags,
                      bool &several) {
    tags = LineTags();
    several = false;
    std::size_t geometries = 0;
    for (std::size_t at = line.find('<'); at != None;
         at = line.find('<', at + 1)) {
        Tag tag = TagAt(line, at);
        if (tag == Tag::Other)
            continue;
        bool geometry = IsGeometry(tag);
        if (cut && at > 0 && (geometry || tag == Tag::NameOpen))
            return at;
        if (!cut && geometry && ++geometries == 2) {
            several = true;
            return at;
        }
        std::size_t &first = tags.first[static_cast<std::size_t>(tag)];
        if (first == None)
            first = at;
    }
    return line.size();
}

std::string_view PlacemarkNameView(std::string_view line) {
    std::size_t open = line.find(NameOpen);
    if (open == None)
        return {};
    std::size_t close = line.find(NameClose);
    std::size_t begin = open + NameOpen.size();
    if (close == None || close < begin)
        return {};
    return line.substr(begin, close - begin);
}

// The first fields of a tuple cut at commas, parsed as numbers. count is
// the number of fields, counting at most three; a third field that is empty
// is told apart from one without a number.
struct TupleNumbers {
    double lon = NullNumber, lat = NullNumber, height = NullNumber;
    std::size_t count = 0;
    bool emptyHeight = true;
};

TupleNumbers CutTuple(std::string_view tuple, std::string &buffer) {
    TupleNumbers numbers;
    FieldCutter fields(tuple, ',', buffer);
    std::string_view field;
    while (numbers.count < 3 && fields.Next(field)) {
        double value = ParseNumber(field);
        switch (numbers.count++) {
        case 0:
            numbers.lon = value;
            break;
        case 1:
            numbers.lat = value;
            break;
        default:
            numbers.height = value;
            numbers.emptyHeight = field.empty();
        }
    }
    return numbers;
}

// A position whose grid coordinates are still to be computed and written
// into the list at offset at.
struct PendingPosition {
    double lon, lat; // degrees
    std::size_t at;
};

// Positions are converted in batches, on as many cores as there are, and
// written into the list in order: some 32 batches, of 2048 to 8192
// positions, each worth far more than starting a thread.
std::size_t BatchSize(std::size_t positions) {
    return std::clamp<std::size_t>(positions / 32, 2048, 8192);
}

// Appends E, a blank and N for the position.
void AppendGridText(std::string &out, const PendingPosition &position) {
    double easting, northing, gamma;
    Wgs84ToGrid(DegreesToRadians(position.lat), DegreesToRadians(position.lon),
                easting, northing, gamma);
    AppendNumber(out, easting);
    out += ' ';
    AppendNumber(out, northing);
}

// How a geometry's coordinate text is found. A point and a path (a line
// string or a polygon's outer ring) differ in three ways, one field each.
struct CoordinateRule {
    // "<coordinates>" counts anywhere on the line of the geometry's tag,
    // before the tag as well; else only after the tag's name.
    bool openBeforeTag;
    // Without "</coordinates>" on the line of "<coordinates>": the lines up
    // to the closing tag, each trimmed, joined by blanks; else the first
    // text that is not blank alone, the rest of that line or one line after.
    bool joinLines;
    // The text found is trimmed; else a text closed on the line of its
    // "<coordinates>" is taken with its blanks, which the tuple's fields keep.
    bool trimmed;
};

// A point's one tuple comes from a single line, never from several.
constexpr CoordinateRule PointCoordinates{true, false, false};
// A path's tuples may run over many lines.
constexpr CoordinateRule PathCoordinates{false, true, true};

// The list as the scan leaves it: every object's line without its grid
// coordinates, and the positions to be put in, in the list's order. It owns
// its bytes, so it outlives the KML text.
struct ScannedList {
    std::string list;
    std::vector<PendingPosition> pending;
};

// One pass over a KML text: the main scan and the coordinate searches share
// one reader, and the lines they read are views into the text, which must
// outlive the scan. The scan writes the list without the grid coordinates,
// noting where each goes; PlaceGrid computes and puts them in after it.
class ObjectScan {
  public:
    // The list is about as long as the text it comes from; pages of the
    // reserve that stay unused are never touched.
    explicit ObjectScan(std::string_view text) : in_(text) {
        list_.reserve(text.size());
    }

    // Reads the whole text and hands over the list; the scan is spent.
    ScannedList Scan() && {
        while (!Exhausted()) {
            NextLine();
            std::string_view name = NameInHand();
            if (!name.empty())
                name_ = name;
            if (std::size_t tag = tags_[Tag::Point]; tag != None) {
                Point(tag + PointName.size());
            } else if (std::size_t tag = tags_[Tag::LineString]; tag != None) {
                Path(LineStringHeader, false, tag + LineStringName.size());
                continue;
            }
            // After a point this is the line the point left in hand.
            if (std::size_t tag = tags_[Tag::Polygon]; tag != None)
                Path(PolygonHeader, true, tag + PolygonName.size());
        }
        return {std::move(list_), std::move(pending_)};
    }

  private:
    // True when no line and no piece of one is left.
    bool Exhausted() const { return rest_.empty() && AtEnd(in_); }

    // Puts the next line in hand, with its tags: the next line of the text,
    // or the next piece of one that holds two or more geometry tags. Such a
    // line is cut before every "<name>" and geometry tag but at its start.
    void NextLine() {
        bool several = false;
        if (rest_.empty()) {
            line_ = ReadLineView(in_);
            SweepTags(line_, false, tags_, several);
            if (!several)
                return;
            rest_ = line_;
        }
        std::size_t end = SweepTags(rest_, true, tags_, several);
        line_ = rest_.substr(0, end);
        rest_.remove_prefix(end);
    }

    // The text between the first "<name>" and the first "</name>" of the
    // line in hand, or "".
    std::string_view NameInHand() const {
        std::size_t open = tags_[Tag::NameOpen];
        std::size_t close = tags_[Tag::NameClose];
        if (open == None || close == None)
            return {};
        std::size_t begin = open + NameOpen.size();
        return close < begin ? std::string_view()
                             : line_.substr(begin, close - begin);
    }

    // The first "</coordinates>" of the line in hand at or after from.
    std::size_t CoordinatesCloseFrom(std::size_t from) const {
        std::size_t close = tags_[Tag::CoordinatesClose];
        return close == None || close >= from
                   ? close
                   : line_.find(CoordinatesClose, from);
    }

    // Trims the line in hand and cuts it before its first "</coordinates>";
    // false when it holds none.
    bool TrimAndCutLine() {
        std::size_t close = tags_[Tag::CoordinatesClose];
        std::string_view trimmed = TrimWhiteSpaceView(line_);
        std::size_t begin =
            trimmed.empty()
                ? 0
                : static_cast<std::size_t>(trimmed.data() - line_.data());
        // The blanks trimmed at the end lie after the closing tag.
        std::size_t end = close != None ? close : begin + trimmed.size();
        line_ = line_.substr(begin, end - begin);
        tags_.Narrow(begin, end);
        return close != None;
    }

    // The coordinate text of the geometry whose tag's name ends at tagEnd
    // in the line in hand, found by rule; "" when there is none. It is a
    // view into the KML text or into gathered_, valid until the next search.
    std::string_view CoordinateText(std::size_t tagEnd,
                                    const CoordinateRule &rule) {
        std::size_t open = tags_[Tag::CoordinatesOpen];
        if (!rule.openBeforeTag && open != None && open < tagEnd)
            open = line_.find(CoordinatesOpen, tagEnd);
        while (open == None) {
            if (Exhausted())
                return {};
            NextLine();
            open = tags_[Tag::CoordinatesOpen];
        }
        std::size_t start = open + CoordinatesOpen.size();
        std::string_view text;
        if (std::size_t close = CoordinatesCloseFrom(start); close != None) {
            text = line_.substr(start, close - start);
        } else if (rule.joinLines) {
            gathered_.assign(TrimWhiteSpaceView(line_.substr(start)));
            while (!Exhausted()) {
                gathered_ += ' ';
                NextLine();
                bool closed = TrimAndCutLine();
                gathered_ += line_;
                if (closed)
                    break;
            }
            text = gathered_;
        } else {
            text = TrimWhiteSpaceView(line_.substr(start));
            while (text.empty() && !Exhausted()) {
                NextLine();
                bool closed = TrimAndCutLine();
                text = line_;
                if (closed)
                    break;
            }
        }
        return rule.trimmed ? TrimWhiteSpaceView(text) : text;
    }

    void Point(std::size_t tagEnd) {
        std::string_view name = name_;
        std::string_view text = CoordinateText(tagEnd, PointCoordinates);
        if (text.empty())
            return;
        TupleNumbers tuple = CutTuple(text, fieldBuffer_);
        if (tuple.count < 2)
            return;
        double height =
            tuple.count == 2 || tuple.emptyHeight ? 0 : tuple.height;
        list_ += PointHeader;
        list_ += '"';
        list_ += name;
        list_ += "\" ";
        AppendGrid(tuple.lon, tuple.lat);
        list_ += ' ';
        AppendNumber(list_, height);
        list_ += ")\n";
        name_ = {};
    }

    // A line string or a polygon's outer ring. The coordinates may stand on
    // the tag's own line, after the tag's name (tagEnd), as GDAL writes them.
    void Path(std::string_view header, bool ring, std::size_t tagEnd) {
        name_ = {};
        std::string_view text = CoordinateText(tagEnd, PathCoordinates);
        if (text.empty())
            return;
        // One pass: every tuple is written as it is cut; the last one of a
        // ring that closes, or the whole line when fewer than two tuples
        // come, is taken back at the end.
        const std::size_t lineStart = list_.size();
        list_ += header;
        std::size_t count = 0;
        std::size_t lastStart = list_.size();
        TupleNumbers first, last;
        std::string_view tuple;
        for (FieldCutter tuples(text, ' ', tupleBuffer_); tuples.Next(tuple);
             ++count) {
            TupleNumbers numbers = CutTuple(tuple, fieldBuffer_);
            if (count == 0)
                first = numbers;
            last = numbers;
            lastStart = list_.size();
            if (numbers.count < 2)
                continue;
            list_ += '(';
            AppendGrid(numbers.lon, numbers.lat);
            list_ += ')';
        }
        if (count < 2) {
            TruncateList(lineStart);
            return;
        }
        // A ring's last tuple goes when it repeats the first position; one
        // of fewer than two fields wrote nothing anyway.
        if (ring && first.count >= 2 && last.count >= 2 &&
            first.lon == last.lon && first.lat == last.lat)
            TruncateList(lastStart);
        list_ += ")\n";
    }

    // Notes E, a blank and N to come here; both stay empty when a degree is
    // no number.
    void AppendGrid(double lon, double lat) {
        if (lon == NullNumber || lat == NullNumber)
            list_ += ' ';
        else
            pending_.push_back({lon, lat, list_.size()});
    }

    // Cuts the list back to size, with the positions noted past it.
    void TruncateList(std::size_t size) {
        list_.resize(size);
        while (!pending_.empty() && pending_.back().at >= size)
            pending_.pop_back();
    }

    StringStream in_;
    std::string_view line_;
    LineTags tags_;
    // What is left of a line being read in pieces.
    std::string_view rest_;
    std::string_view name_;
    std::string list_;
    std::vector<PendingPosition> pending_;
    std::string gathered_;
    std::string tupleBuffer_;
    std::string fieldBuffer_;
};

// The list with every noted position's E and N in its place. Batches are
// converted in parallel and laid into the list in order.
std::string PlaceGrid(ScannedList scanned) {
    const std::string &list = scanned.list;
    const std::vector<PendingPosition> &pending = scanned.pending;
    if (pending.empty())
        return std::move(scanned.list);
    const std::size_t batch = BatchSize(pending.size());
    const std::size_t batches = (pending.size() + batch - 1) / batch;
    std::vector<std::string> texts(batches);
    std::vector<std::vector<std::uint32_t>> ends(batches);
    std::string placed;
    placed.reserve(list.size() + pending.size() * 24);
    std::size_t copied = 0;
    MakeInParallelUseInOrder(
        batches,
        [&](std::size_t b) {
            const std::size_t first = b * batch;
            const std::size_t last = std::min(first + batch, pending.size());
            // Built apart and moved in: neighbouring batches are made
            // at the same time, and their slots share cache lines.
            std::string text;
            std::vector<std::uint32_t> end;
            text.reserve((last - first) * 24);
            end.reserve(last - first);
            for (std::size_t i = first; i < last; ++i) {
                AppendGridText(text, pending[i]);
                end.push_back(static_cast<std::uint32_t>(text.size()));
            }
            texts[b] = std::move(text);
            ends[b] = std::move(end);
        },
        [&](std::size_t b) {
            std::size_t from = 0;
            const PendingPosition *position = &pending[b * batch];
            for (std::uint32_t end : ends[b]) {
                placed.append(list, copied, position->at - copied);
                copied = position->at;
                placed.append(texts[b], from, end - from);
                from = end;
                ++position;
            }
            std::string().swap(texts[b]);
            std::vector<std::uint32_t>().swap(ends[b]);
        });
    placed.append(list, copied, std::string::npos);
    return placed;
}

} // namespace

std::string ExtractPlacemarkName(std::string_view line) {
    return std::string(PlacemarkNameView(line));
}

std::string BuildObjectList(std::string_view kmlText) {
    return PlaceGrid(ObjectScan(kmlText).Scan());
}

namespace {

// The import of kmlText to path; owner, when given, holds the text and is
// emptied as soon as the scan is done with it, before the list is made.
int ImportToFile(std::string_view kmlText, std::string *owner,
                 const std::string &path) {
    ScannedList scanned = ObjectScan(kmlText).Scan();
    if (owner)
        std::string().swap(*owner);
    std::string list = PlaceGrid(std::move(scanned));
    if (list.empty())
        return 1;
    ConvertToCp1253(list);
    return WriteWholeFile(path, list) ? 0 : 1;
}

} // namespace

int ImportKmlTextToFile(std::string_view kmlText, const std::string &path) {
    return ImportToFile(kmlText, nullptr, path);
}

int ImportKmlText(std::string &&kmlText) {
    return ImportToFile(kmlText, &kmlText, ExeDirFile("qel_kml2egsa87"));
}

} // namespace egsa
