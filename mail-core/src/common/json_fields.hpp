#pragma once
// One table of fields per JSON record, from which the record is both written
// and read, so that the two sides cannot drift apart. The writer emits the
// keys in the table's order; the reader takes them in that order too (the
// first fault of a document is the one named), skips unknown keys and leaves
// a missing optional key as a default-made record holds it.
//
// A record is described by specialising Fields, next to its other JSON
// helpers:
//   template <> struct Fields<SyncCfg> {
//     static constexpr auto fields =
//         std::tuple{field("interval_secs", &SyncCfg::interval_secs), field("window", &SyncCfg::window)};
//   };
// A member of a type with no Codec of its own (a tagged enumeration, a
// contact that may be a pair) names its codec: field<TaggedWord<E>>(…).

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/json.hpp"
#include "common/json_text.hpp"

namespace tovra::json {

// How a family of records words what is wrong with a document. The stored
// records expect "an object" and "a list" and name a missing key with where it
// is missing, at once; the composer's draft names its records ("expected
// struct Draft"), expects "a sequence" and names a missing key alone, once the
// rest of its object has been read.
struct Wording {
  std::string_view list = "a list";
  bool names_records = false;
  bool missing_named_last = false;
};
inline constexpr Wording kStoredWording{};

// Specialise with `static constexpr auto fields = std::tuple{…}` and, for a
// record that names itself in errors, `static constexpr std::string_view name`.
template <class R>
struct Fields;

template <class T>
concept Record = requires { Fields<T>::fields; };

// How one member type is read, written as a value and appended as compact
// text: static read(value, path, wording), write(member), append(out, member).
template <class T>
struct Codec;

enum class Need { optional, required };

template <class R, class M, class C>
struct Field {
  std::string_view key;
  M R::*member;
  Need need;
  using codec = C;
};

// A member record whose keys stand among the enclosing record's own.
template <class R, class M>
struct Inlined {
  M R::*member;
};

template <class C = void, class R, class M>
constexpr auto field(std::string_view key, M R::*member) {
  return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, member, Need::optional};
}

template <class C = void, class R, class M>
constexpr auto required(std::string_view key, M R::*member) {
  return Field<R, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>>{key, member, Need::required};
}

template <class R, class M>
constexpr auto inlined(M R::*member) {
  return Inlined<R, M>{member};
}

namespace fields_detail {

struct ReadState {
  const ObjectReader& reader;
  const Wording& wording;
  std::string_view missing;  // the first required key found missing, when named last
};

template <Record R>
void read_into(R& record, ReadState& state);

template <class R, class M, class C>
void read_one(const Field<R, M, C>& f, R& record, ReadState& state) {
  if (const Value* found = state.reader.find(f.key)) {
    record.*f.member = C::read(*found, state.reader.path_of(f.key), state.wording);
    return;
  }
  if (f.need == Need::optional) return;
  if (!state.wording.missing_named_last) (void)state.reader.require(f.key);  // throws
  if (state.missing.empty()) state.missing = f.key;
}

template <class R, class M>
void read_one(const Inlined<R, M>& f, R& record, ReadState& state) {
  read_into(record.*f.member, state);
}

template <Record R>
void read_into(R& record, ReadState& state) {
  std::apply([&](const auto&... f) { (read_one(f, record, state), ...); }, Fields<R>::fields);
}

template <Record R>
void write_into(const R& record, Value& object);

template <class R, class M, class C>
void write_one(const Field<R, M, C>& f, const R& record, Value& object) {
  object[std::string(f.key)] = C::write(record.*f.member);
}

template <class R, class M>
void write_one(const Inlined<R, M>& f, const R& record, Value& object) {
  write_into(record.*f.member, object);
}

template <Record R>
void write_into(const R& record, Value& object) {
  std::apply([&](const auto&... f) { (write_one(f, record, object), ...); }, Fields<R>::fields);
}

template <class R, class M, class C>
void append_one(const Field<R, M, C>& f, const R& record, std::string& out, bool& first) {
  out += first ? "{\"" : ",\"";
  first = false;
  out += f.key;
  out += "\":";
  C::append(out, record.*f.member);
}

}  // namespace fields_detail

// The record read from an object; throws ReadError.
template <Record R>
R read_record(const ObjectReader& reader, const Wording& wording = kStoredWording) {
  R record{};
  fields_detail::ReadState state{reader, wording, {}};
  fields_detail::read_into(record, state);
  if (!state.missing.empty()) throw ReadError{"missing field `" + std::string(state.missing) + "`"};
  return record;
}

// Every key of the record, after whatever object already holds.
template <Record R>
void write_fields(const R& record, Value& object) {
  fields_detail::write_into(record, object);
}

template <Record R>
Value write_record(const R& record) {
  Value object = Value::object();
  write_fields(record, object);
  return object;
}

// As write_record, with one member written as a default-made one would be
// (a document's head, its long list written apart).
template <Record R, class M>
Value write_record_without(const R& record, M R::*left_out) {
  Value object = Value::object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& each) {
          using Each = std::remove_cvref_t<decltype(each)>;
          if constexpr (std::is_same_v<decltype(each.member), M R::*> && requires { typename Each::codec; }) {
            if (each.member == left_out) {
              object[std::string(each.key)] = Each::codec::write(M{});
              return;
            }
          }
          fields_detail::write_one(each, record, object);
        };
        (one(f), ...);
      },
      Fields<R>::fields);
  return object;
}

// The compact text json::compact(write_record(record)) gives, written
// directly (records of inlined members are not written this way).
template <Record R>
void append_record(std::string& out, const R& record) {
  bool first = true;
  std::apply([&](const auto&... f) { (fields_detail::append_one(f, record, out, first), ...); }, Fields<R>::fields);
  out += first ? "{}" : "}";
}

// ---- codecs ----------------------------------------------------------------

template <>
struct Codec<std::string> {
  static std::string read(const Value& value, const std::string& path, const Wording&) {
    return read_text(value, path);
  }
  static Value write(const std::string& text) { return Value(text); }
  static void append(std::string& out, const std::string& text) { append_string(out, text); }
};

template <>
struct Codec<bool> {
  static bool read(const Value& value, const std::string& path, const Wording&) { return read_boolean(value, path); }
  static Value write(bool flag) { return Value(flag); }
  static void append(std::string& out, bool flag) { append_boolean(out, flag); }
};

template <class T>
  requires(std::integral<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static T read(const Value& value, const std::string& path, const Wording&) { return read_integer<T>(value, path); }
  static Value write(T number) { return Value(number); }
  static void append(std::string& out, T number) {
    if constexpr (std::is_signed_v<T>) {
      append_integer(out, number);
    } else {
      append_unsigned(out, number);
    }
  }
};

// An enumeration as one of its spellings.
template <class E>
  requires std::is_enum_v<E>
struct Codec<E> {
  static E read(const Value& value, const std::string& path, const Wording&) { return read_enum<E>(value, path); }
  static Value write(E word) { return Value(std::string(spelling(word))); }
};

// As Codec<E>, also reading the tagged form {"word": null}.
template <class E>
struct TaggedWord : Codec<E> {
  static E read(const Value& value, const std::string& path, const Wording&) {
    return read_tagged_enum<E>(value, path);
  }
};

// Missing and null are both none.
template <>
struct Codec<std::optional<std::string>> {
  static std::optional<std::string> read(const Value& value, const std::string& path, const Wording&) {
    if (value.is_null()) return std::nullopt;
    return read_text(value, path);
  }
  static Value write(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(const Value& value, const std::string& path, const Wording& wording) {
    if (!value.is_array()) {
      throw_at(path, "invalid type: " + describe_type(value) + ", expected " + std::string(wording.list));
    }
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(Codec<T>::read(value[i], index_path(path, i), wording));
    return out;
  }
  static Value write(const std::vector<T>& items) {
    Value list = Value::array();
    for (const T& item : items) list.push_back(Codec<T>::write(item));
    return list;
  }
  static void append(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      Codec<T>::append(out, items[i]);
    }
    out += ']';
  }
};

// A record as an object of its fields.
template <Record R>
struct Codec<R> {
  static R read(const Value& value, const std::string& path, const Wording& wording) {
    if constexpr (requires { Fields<R>::name; }) {
      if (wording.names_records && !value.is_object()) {
        throw_at(path, "invalid type: " + describe_type(value) + ", expected struct " + std::string(Fields<R>::name));
      }
    }
    return read_record<R>(ObjectReader(value, path), wording);
  }
  static Value write(const R& record) { return write_record(record); }
  static void append(std::string& out, const R& record) { append_record(out, record); }
};

}  // namespace tovra::json
