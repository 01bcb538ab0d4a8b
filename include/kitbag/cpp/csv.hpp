// kitbag C++ layer: CSV rows (csv.h) by range-for, and written back.
//
//   kitbag::csv::reader rows(text);            // or reader::open(path), reader(FILE *)
//   for (const auto &row : rows)
//       use(row[0], row.size(), row.line());
//   kitbag::csv::writer(stdout).write({"a", "b,c"});
//
// options name the dialect: the separator, the quote or none, trimming, a
// byte-order mark skipped at the start.
//
// A row is a vector-like of std::string_view (std::u16string_view for a
// u16reader) into the reader's buffer: valid until the next row is read.
// The reader grows its buffers to fit any row, over text in memory and
// over a stream alike; for a stream, options::max_row_units and
// options::max_elements can bound a row (E2BIG past them). A failed row ends the reading: the throwing forms throw
// kitbag::error from the loop; without exceptions the loop ends and
// status() holds the failure. line() is the line on which the row starts.
#ifndef KITBAG_CPP_CSV_HPP
#define KITBAG_CPP_CSV_HPP

#include <kitbag/cpp/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kitbag {
namespace csv {

// A file's dialect, for readers and writers alike (csv_options), and the
// limits of a reader.
struct options {
    char16_t separator = u','; // a byte value for a byte reader or writer
    bool trim = false;         // read: drop white space around unquoted elements
    // Limits for a stream, whose rows are held whole however long they
    // are: a row of more bytes, or more elements, fails with E2BIG.
    size_t max_row_units = SIZE_MAX;
    size_t max_elements = SIZE_MAX;
    char16_t quote = u'"';
    bool no_quote = false;  // no quote character: '"' is content; a writer
                            // fails (EILSEQ) on an element that needs quotes
    bool skip_bom = false;  // read: a byte-order mark that begins the input is
                            // skipped
    bool quote_all = false; // write: quote every element
    bool crlf = false;      // write: end rows with CR LF

    // The record the C calls take.
    csv_options c_options(bool first_row = true) const noexcept {
        csv_options o{};
        o.sep = separator;
        o.quote = quote;
        const auto flag = [](bool on, unsigned f) { return on ? f : 0u; };
        o.flags = flag(trim, CSV_TRIM) | flag(no_quote, CSV_NO_QUOTE) |
                  flag(skip_bom && first_row, CSV_SKIP_BOM) | flag(quote_all, CSV_QUOTE_ALL) |
                  flag(crlf, CSV_CRLF);
        return o;
    }
};

template <class C> class basic_reader;

// One row: its elements, in order. The views are made as they are asked
// for, from where the parser put each text: an element ends where the next
// begins, less its NUL.
template <class C> class basic_row {
  public:
    using value_type = std::basic_string_view<C>;

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::basic_string_view<C>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator() noexcept = default;
        const_iterator(const basic_row *r, size_t i) noexcept : r_(r), i_(i) {}
        value_type operator*() const noexcept { return (*r_)[i_]; }
        value_type operator[](difference_type d) const noexcept { return (*r_)[i_ + d]; }
        const_iterator &operator++() noexcept {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) noexcept { return const_iterator(r_, i_++); }
        const_iterator &operator--() noexcept {
            --i_;
            return *this;
        }
        const_iterator &operator+=(difference_type d) noexcept {
            i_ += d;
            return *this;
        }
        friend const_iterator operator+(const_iterator a, difference_type d) noexcept { return a += d; }
        friend difference_type operator-(const_iterator a, const_iterator b) noexcept {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const_iterator a, const_iterator b) noexcept { return a.i_ == b.i_; }
        friend bool operator!=(const_iterator a, const_iterator b) noexcept { return a.i_ != b.i_; }
        friend bool operator<(const_iterator a, const_iterator b) noexcept { return a.i_ < b.i_; }

      private:
        const basic_row *r_ = nullptr;
        size_t i_ = 0;
    };

    size_t size() const noexcept {
        if (count_ == npos) {
            size_t n = 0;
            while (n < cap_ && slots_[n] != nullptr) {
                ++n;
            }
            count_ = n;
        }
        return count_;
    }
    bool empty() const noexcept { return size() == 0; }
    // Element i, i below size().
    value_type operator[](size_t i) const noexcept {
        const C *s = slots_[i];
        if (i + 1 < cap_ && slots_[i + 1] != nullptr) {
            return value_type(s, static_cast<size_t>(slots_[i + 1] - s - 1));
        }
        return value_type(s);
    }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }
    // The row's number, from 1.
    size_t number() const noexcept { return number_; }
    // The line on which the row starts, from 1.
    size_t line() const noexcept { return owner_->line_at_row(); }

  private:
    friend class basic_reader<C>;
    static constexpr size_t npos = static_cast<size_t>(-1);
    C *const *slots_ = nullptr;
    size_t cap_ = 0;
    mutable size_t count_ = npos;
    size_t number_ = 0;
    const basic_reader<C> *owner_ = nullptr;
};

template <class C> class basic_reader {
    struct file_closer {
        void operator()(FILE *f) const noexcept { std::fclose(f); }
    };

  public:
    using row_type = basic_row<C>;

    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = row_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const row_type *;
        using reference = const row_type &;

        iterator() noexcept = default;
        explicit iterator(basic_reader *r) : r_(r) { ++*this; }
        reference operator*() const noexcept { return r_->row_; }
        pointer operator->() const noexcept { return &r_->row_; }
        iterator &operator++() {
            auto more = r_->try_next();
            if (more && *more) {
                return *this;
            }
            basic_reader *r = std::exchange(r_, nullptr);
            if (!more) {
                r->status_ = more.error();
#if KITBAG_CPP_EXCEPTIONS
                detail::raise(more.error());
#endif
            }
            return *this;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.r_ == b.r_; }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept { return a.r_ != b.r_; }

      private:
        basic_reader *r_ = nullptr;
    };

    // Rows of text in memory, which must outlive the reader.
    explicit basic_reader(std::basic_string_view<C> text, options opt = {}) : opt_(opt), text_(text) {}
    // Rows read from stream, which stays the caller's (byte readers only).
    template <class U = C, class = std::enable_if_t<std::is_same_v<U, char>>>
    explicit basic_reader(FILE *stream, options opt = {}) : opt_(opt), stream_(stream) {}

    // Rows of the file at path (byte readers only): fopen's errno.
    template <class U = C, class = std::enable_if_t<std::is_same_v<U, char>>>
    static result<basic_reader> try_open(const char *path, options opt = {}) noexcept {
        return detail::guarded("fopen", [&]() -> result<basic_reader> {
            FILE *f = path != nullptr ? std::fopen(path, "rb") : nullptr;
            if (f == nullptr) {
                const int err = path != nullptr ? errno : EINVAL;
                return failure(err, "fopen",
                               {std::generic_category().message(err) + ": : " + (path ? path : "(null)")});
            }
            basic_reader r(f, opt);
            r.owned_.reset(f);
            return r;
        });
    }
#if KITBAG_CPP_EXCEPTIONS
    template <class U = C, class = std::enable_if_t<std::is_same_v<U, char>>>
    static basic_reader open(const char *path, options opt = {}) {
        return try_open(path, opt).value();
    }
    template <class U = C, class = std::enable_if_t<std::is_same_v<U, char>>>
    static basic_reader open(const std::string &path, options opt = {}) {
        return try_open(path.c_str(), opt).value();
    }
#endif

    basic_reader(basic_reader &&o) noexcept { *this = std::move(o); }
    basic_reader &operator=(basic_reader &&o) noexcept {
        opt_ = o.opt_;
        text_ = o.text_;
        pos_ = o.pos_;
        stream_ = o.stream_;
        owned_ = std::move(o.owned_);
        buf_ = std::move(o.buf_);
        slots_ = std::move(o.slots_);
        row_ = std::move(o.row_);
        row_.owner_ = this;
        row_start_ = o.row_start_;
        counted_pos_ = o.counted_pos_;
        counted_line_ = o.counted_line_;
        stream_line_ = o.stream_line_;
        next_line_ = o.next_line_;
        raw_ = std::move(o.raw_);
        status_ = std::move(o.status_);
        return *this;
    }

    // Reads the next row into current(): true, false at the end of the
    // input, or the failure of the row.
    result<bool> try_next() noexcept {
        return detail::guarded(call_name(), [&]() -> result<bool> { return next_row(); });
    }
#if KITBAG_CPP_EXCEPTIONS
    bool next() { return try_next().value(); }
#endif
    const row_type &current() const noexcept { return row_; }
    // The line on which the current (or failed) row starts, from 1.
    size_t line() const noexcept { return line_at_row(); }
    // The failure that ended a range-for loop, if one did.
    result<void> status() const { return status_ ? result<void>(*status_) : result<void>(); }

    iterator begin() { return iterator(this); }
    iterator end() noexcept { return iterator(); }

  private:
    friend class basic_row<C>;

    static constexpr bool wide = std::is_same_v<C, char16_t>;
    static const char *call_name() noexcept {
        return wide ? "csv_row_parse_wcs_opt" : "csv_row_parse_str_opt";
    }

    int parse(const C *src, size_t len) noexcept {
        // A mark is skipped at the start of the input only.
        const csv_options o = opt_.c_options(row_.number_ == 0);
        if constexpr (wide) {
            return csv_row_parse_wcs_opt(src, len, buf_.data(), buf_.size(), slots_.data(),
                                         slots_.size(), &o);
        } else {
            return csv_row_parse_str_opt(src, len, buf_.data(), buf_.size(), slots_.data(),
                                         slots_.size(), &o);
        }
    }

    result<bool> next_row() {
        if (stream_ != nullptr) {
            if constexpr (!wide) {
                return next_stream_row();
            }
        }
        const C *src = text_.data() + pos_;
        const size_t left = text_.size() - pos_;
        row_start_ = pos_;
        int n = 0;
        if (auto parsed = parse_whole(src, left, n); !parsed) {
            return parsed;
        }
        if (n == 0) {
            return false;
        }
        pos_ += static_cast<size_t>(n);
        take_row();
        return true;
    }

    // Parses the row at src, of at most len units, into buf_ and slots_,
    // growing them until the row fits whole: a full row array ends the row
    // at a separator, and the parser keeps no state, so the row is parsed
    // again with twice the room. n receives the parser's result.
    result<bool> parse_whole(const C *src, size_t len, int &n) {
        if (buf_.empty()) {
            buf_.resize(4096);
            slots_.resize(64);
        }
        for (;;) {
            detail::capture cap;
            n = parse(src, len);
            if (n < 0) {
                const int err = errno;
                // A row takes at most one unit more than its characters,
                // and the parser wants one to spare.
                if (err == E2BIG && buf_.size() < len + 2) {
                    buf_.resize(std::min(buf_.size() * 2, len + 2));
                    continue;
                }
                return cap.fail(call_name(), err);
            }
            if (n > 0 && slots_.back() != nullptr && src[n - 1] == static_cast<C>(opt_.separator)) {
                slots_.resize(slots_.size() * 2);
                continue;
            }
            return true;
        }
    }

    // A row of a stream: its bytes are read up to the line feed that ends
    // it, the first one outside quotes (the quotes of a valid row pair up
    // before it), and never further, so that what follows stays in the
    // stream; then they are parsed as text. A NUL byte, which no element
    // can hold, fails the row; the bytes up to it are gone.
    result<bool> next_stream_row() {
        stream_line_ = next_line_;
        raw_.clear();
        bool quoted = false;
        size_t lines = 0;
        int c = 0;
        errno = 0; // a failed read may leave none
        const int quote = opt_.no_quote ? EOF : static_cast<unsigned char>(opt_.quote);
        while ((c = std::getc(stream_)) != EOF && c != 0) {
            if (raw_.size() == opt_.max_row_units) {
                return failure(E2BIG, "csv_row_parse_str_opt",
                               {std::generic_category().message(E2BIG) + ": : more than " +
                                std::to_string(opt_.max_row_units) + " bytes in a row"});
            }
            raw_.push_back(static_cast<char>(c));
            if (c == quote) {
                quoted = !quoted;
            } else if (c == '\n') {
                ++lines;
                if (!quoted) {
                    break;
                }
            }
        }
        if (c == EOF && std::ferror(stream_)) {
            const int err = errno != 0 ? errno : EIO;
            return failure(err, "fgetc", {std::generic_category().message(err)});
        }
        next_line_ = stream_line_ + lines;
        if (c == 0) {
            return nul_in_row(quoted);
        }
        int n = 0;
        if (auto parsed = parse_whole(raw_.data(), raw_.size(), n); !parsed) {
            return parsed;
        }
        if (n == 0) {
            return false;
        }
        take_row();
        if (row_.size() > opt_.max_elements) {
            return failure(E2BIG, "csv_row_parse_str_opt",
                           {std::generic_category().message(E2BIG) + ": : more than " +
                            std::to_string(opt_.max_elements) + " elements"});
        }
        return true;
    }

    // The failure of a row that holds a NUL byte after the bytes in raw_,
    // told as the stream parser tells it: the fault of those bytes if they
    // have one, else the NUL in its element. Bytes that end inside quotes
    // are closed first, which adds no fault.
    result<bool> nul_in_row(bool quoted) {
        if (quoted) {
            raw_.push_back(static_cast<char>(opt_.quote));
        }
        int n = 0;
        if (auto parsed = parse_whole(raw_.data(), raw_.size(), n); !parsed) {
            return parsed;
        }
        take_row();
        return failure(EILSEQ, "csv_row_parse_str_opt",
                       {std::generic_category().message(EILSEQ) + ": : NUL byte in element " +
                        std::to_string(row_.size())});
    }

    void take_row() noexcept {
        row_.owner_ = this;
        row_.slots_ = slots_.data();
        row_.cap_ = slots_.size();
        row_.count_ = row_type::npos;
        ++row_.number_;
    }

    // Counted on demand, so that reading costs nothing for it.
    size_t line_at_row() const noexcept {
        if (stream_ != nullptr) {
            return stream_line_;
        }
        if (row_start_ < counted_pos_) {
            counted_pos_ = 0;
            counted_line_ = 1;
        }
        for (; counted_pos_ < row_start_; ++counted_pos_) {
            counted_line_ += text_[counted_pos_] == C('\n');
        }
        return counted_line_;
    }

    options opt_;
    std::basic_string_view<C> text_;
    size_t pos_ = 0;
    FILE *stream_ = nullptr;
    std::unique_ptr<FILE, file_closer> owned_;
    std::vector<C> buf_;
    std::vector<C *> slots_;
    row_type row_;
    size_t row_start_ = 0;
    mutable size_t counted_pos_ = 0;
    mutable size_t counted_line_ = 1;
    size_t stream_line_ = 1; // the line of the current row of a stream
    size_t next_line_ = 1;   // the line after it
    std::string raw_;        // the bytes of the current row of a stream
    std::optional<failure> status_;
};

// Rows written in a dialect, quoted where a reader needs it (see csv.h),
// to a stream or at the end of a string. A row is any range of what
// converts to std::basic_string_view<C>: a vector of strings, a braced
// list, or a row that a reader gives. An element cannot hold a NUL
// (EILSEQ), and a row has at least one element (EINVAL).
//
//   kitbag::csv::writer out(stdout);
//   out.write({"name", "said \"hi\""});          // name,"said ""hi"""
//   for (const auto &row : kitbag::csv::reader(text, {u';'}))
//       out.write(row);                         // ';'-separated in, CSV out
template <class C> class basic_writer {
  public:
    using view = std::basic_string_view<C>;

    // Rows to stream, which stays the caller's (byte writers only). Each
    // row is flushed, so that a failed write is that row's.
    template <class U = C, class = std::enable_if_t<std::is_same_v<U, char>>>
    explicit basic_writer(FILE *stream, options opt = {}) noexcept : opt_(opt), stream_(stream) {}
    // Rows appended to out, which must outlive the writer.
    explicit basic_writer(std::basic_string<C> &out, options opt = {}) noexcept
        : opt_(opt), out_(&out) {}

    template <class Row> result<void> try_write(const Row &row) noexcept {
        return detail::guarded(call_name(), [&]() -> result<void> {
            elements_.clear();
            starts_.clear();
            size_t i = 0;
            for (const auto &e : row) {
                const view v(e);
                ++i;
                if (v.find(C(0)) != view::npos) {
                    return failure(EILSEQ, call_name(),
                                   {std::generic_category().message(EILSEQ) + ": : NUL in element " +
                                    std::to_string(i)});
                }
                starts_.push_back(elements_.size());
                elements_.append(v);
                elements_.push_back(C(0));
            }
            return put();
        });
    }
    result<void> try_write(std::initializer_list<view> row) noexcept {
        return try_write<std::initializer_list<view>>(row);
    }
#if KITBAG_CPP_EXCEPTIONS
    template <class Row> void write(const Row &row) { try_write(row).value(); }
    void write(std::initializer_list<view> row) { try_write(row).value(); }
#endif

  private:
    static constexpr bool wide = std::is_same_v<C, char16_t>;
    const char *call_name() const noexcept {
        return stream_ != nullptr ? "csv_row_write" : wide ? "csv_row_write_wcs" : "csv_row_write_str";
    }

    int write_into(C *buf, size_t size, C *const *row, size_t n, const csv_options &o) noexcept {
        if constexpr (wide) {
            return csv_row_write_wcs(buf, size, row, n, &o);
        } else {
            return csv_row_write_str(buf, size, row, n, &o);
        }
    }

    result<void> put() {
        ptrs_.clear();
        for (size_t at : starts_) {
            ptrs_.push_back(elements_.data() + at);
        }
        const csv_options o = opt_.c_options();
        detail::capture cap;
        int n = -1;
        if (stream_ != nullptr) {
            if constexpr (!wide) {
                n = csv_row_write(stream_, ptrs_.data(), ptrs_.size(), &o);
            }
        } else {
            // Room for the most the row can take: each unit twice, and
            // two quotes and a separator an element, a CR LF and the NUL.
            const size_t content = elements_.size() - starts_.size();
            const size_t most = 2 * content + 3 * starts_.size() + 3;
            const size_t at = out_->size();
            out_->resize(at + most);
            n = write_into(out_->data() + at, most, ptrs_.data(), ptrs_.size(), o);
            out_->resize(n >= 0 ? at + static_cast<size_t>(n) : at);
        }
        if (n < 0) {
            return cap.fail(call_name(), errno);
        }
        return {};
    }

    options opt_;
    FILE *stream_ = nullptr;
    std::basic_string<C> *out_ = nullptr;
    std::basic_string<C> elements_; // the row's texts, each closed by a NUL
    std::vector<size_t> starts_;
    std::vector<C *> ptrs_;
};

using row = basic_row<char>;
using u16row = basic_row<char16_t>;
using reader = basic_reader<char>;
using u16reader = basic_reader<char16_t>;
using writer = basic_writer<char>;
using u16writer = basic_writer<char16_t>;

} // namespace csv
} // namespace kitbag

#endif // KITBAG_CPP_CSV_HPP
