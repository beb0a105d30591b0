// The shared rules of solution creation: sample keys and dicts, typed pushes, the
// environment and sense of the static creation methods, and their argument converters.
#include "sol/utils.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "environment/environment.hpp"
#include "types/enums.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/core/env_growth_watch.hpp"
#include "zelkmodel/core/internal/flat_map.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/internal/name_index.hpp"

namespace zelkmodel::python {

// ---- sample keys and dictionaries ---------------------------------------------------------

std::optional<VarKey> var_key(PyObject* o) {
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) return std::nullopt;
    return VarKey(std::string(data, static_cast<std::size_t>(size)));
  }
  if (const core::VarRef* var = variable_ref(o)) return VarKey(*var);
  raise(PyExc_TypeError, "keys have to be 'str' or 'Variable'");
  return std::nullopt;
}

Result<std::string> key_name(const VarKey& key) {
  if (const std::string* name = std::get_if<std::string>(&key)) return *name;
  return std::get<core::VarRef>(key).name();
}

// ---- the keys of one sample, each distinct once --------------------------------------------
//
// A name equals the same name: an index of the entries' positions by name finds it. A variable
// key equals an earlier entry whose variable compares equal to it (`VarRef ==`: the same id,
// and the key's environment equal by content to the entry's, one-way). That relation is
// neither symmetric nor transitive, so entries are not merged into classes: a key is compared
// with the earlier entries of its id themselves, latest first, and the first that compares
// equal takes its value.
//
// Keys that are variables of many environments sharing ids (each variable of an environment
// of its own, say) would make those comparisons quadratic. So an id with more than
// `kScanLimit` entries is searched through an index of names: the key can equal an entry only
// if every variable of the key's environment exists by name in the entry's, its own variable
// in particular (for a removed one, the first variable of its environment; an empty
// environment equals every other, and is scanned). The index lists, for each name, the
// environments of entries that hold it; only the entries at the id of the environments
// listed for that name are compared, latest first. The entry found is the one the scan finds.
// When more environments hold the name than the id has entries, the id is scanned instead.
//
// The index holds the names an environment had when it was read. Environments change only by
// gaining variables (with ids from their next id up) and losing them; a lost name only costs a
// comparison that fails, but a gained one must be indexed. Python code may change them while
// the dict converts (a value's `__float__`, a finaliser, another thread), so an
// `EnvGrowthWatch` begins before the first environment is read, and before each search the
// environments it noted since the last one are read again from their old next id: a search
// after no growth costs nothing for it, one after growth costs the variables gained.
//
// Indexing reads all names of an environment. So that a few keys of a few large environments
// do not cost more than the comparisons the index saves, names are indexed only while the work
// spent on the index stays within the comparisons the keys' ids would take by scanning, plus a
// fixed allowance; otherwise the id is scanned, until the comparisons pay for the names.
// (Names that environments gain while the dict converts are added as they are found,
// uncounted.) All told, converting takes work linear in the keys, in the names indexed and in
// the variables gained, plus the comparisons, which are few as long as few environments hold
// each key's name. The budget counts comparisons, not the names each reads.
class SampleDict::Dedup {
 public:
  explicit Dedup(std::size_t expected) : expected_(expected) { out_.entries_.reserve(expected); }

  /// Adds the entry (key, value), or gives the value to the earlier entry the key equals.
  /// False with OverflowError set when the entries or the names to index are beyond the
  /// positions of the tables.
  [[nodiscard]] bool insert(VarKey key, double value) {
    if (out_.entries_.size() >= kNone) {
      raise(PyExc_OverflowError,
            "a sample dict takes at most " + std::to_string(kNone) + " distinct keys");
      return false;
    }
    const auto e = static_cast<Index>(out_.entries_.size());
    if (const std::string* name = std::get_if<std::string>(&key)) {
      if (names_.size() == 0) names_.reserve(expected_);
      const std::optional<Index> hit = names_.find_or_insert(*name, e, [this](Index f) {
        return std::string_view(std::get<std::string>(out_.entries_[f].key));
      });
      if (hit) {
        out_.entries_[*hit].value = value;
      } else {
        out_.entries_.push_back({std::move(key), value});
      }
      return true;
    }
    const core::VarRef& var = std::get<core::VarRef>(key);
    const core::VarId id = var.id();
    const Index slot = env_slot(var.env());
    bool fresh = false;
    Bucket& bucket = buckets_.emplace(id, Bucket{}, fresh);
    if (bucket.size != 0) {
      earned_ += bucket.size;
      const Index hit = bucket.size <= kScanLimit ? scan(bucket, var) : search(bucket, var);
      if (overflowed_) return false;
      if (hit != kNone) {
        out_.entries_[hit].value = value;
        return true;
      }
    }
    Env& env = envs_[slot];
    // Names have no links: the table ends at the latest variable entry.
    if (links_.empty()) links_.reserve(expected_);
    links_.resize(e);
    links_.push_back(Links{slot, bucket.latest, env.latest, kNone});
    out_.entries_.push_back({std::move(key), value});
    env.latest = e;
    bucket.latest = e;
    ++bucket.size;
    if (env.indexed) {
      place(slot, id, e);
    } else {
      ++bucket.unindexed;
    }
    if (bucket.size == kScanLimit + 1) {
      // The id is searched from now on: every environment of its entries is to be indexed.
      for (Index f = e; f != kNone; f = links_[f].same_id) queue(links_[f].env);
    } else if (bucket.size > kScanLimit) {
      queue(slot);
    }
    return true;
  }

  [[nodiscard]] SampleDict finish() && { return std::move(out_); }

 private:
  // Positions of entries, environments and names in the index; kNone marks none.
  using Index = std::uint32_t;
  static constexpr Index kNone = UINT32_MAX;
  static constexpr std::uint32_t kScanLimit = 8;
  static constexpr std::uint64_t kAllowance = 4096;

  // The entries at one id: the latest, how many, and how many of an environment not indexed.
  struct Bucket {
    Index latest = kNone;
    std::uint32_t size = 0;
    std::uint32_t unindexed = 0;
  };
  // An environment of variable entries; `next_id` as its names were last read.
  struct Env {
    core::ArcEnv env;
    Index latest = kNone;  // its latest entry
    bool queued = false;
    bool indexed = false;
    core::VarId next_id = 0;
  };
  // Per variable entry: its environment, and the entry before it of the same id, of the same
  // environment, and of both (the last kept for indexed environments only); all kNone for a
  // name before the latest variable entry.
  struct Links {
    Index env = kNone;
    Index same_id = kNone;
    Index same_env = kNone;
    Index same_place = kNone;
  };
  // The environments indexed under one name hash: a list through `holders_`.
  struct Holders {
    Index first = kNone;
    std::uint32_t count = 0;
  };
  struct Holder {
    Index env;
    Index next;
  };

  [[nodiscard]] const core::VarRef& var_of(Index e) const {
    return std::get<core::VarRef>(out_.entries_[e].key);
  }
  [[nodiscard]] bool affordable(std::uint64_t cost) const {
    return spent_ + cost <= earned_ + kAllowance;
  }

  Index env_slot(const core::ArcEnv& env) {
    if (!envs_.empty() && envs_[last_slot_].env.same(env)) return last_slot_;
    bool fresh = false;
    last_slot_ = env_slots_.emplace(env.id(), static_cast<Index>(envs_.size()), fresh);
    if (fresh) envs_.push_back(Env{env});
    return last_slot_;
  }

  // The latest entry of the bucket that `var` equals, comparing each.
  [[nodiscard]] Index scan(const Bucket& bucket, const core::VarRef& var) const {
    for (Index e = bucket.latest; e != kNone; e = links_[e].same_id) {
      if (var == var_of(e)) return e;
    }
    return kNone;
  }

  // `scan` through the index of names, when it can be used.
  Index search(const Bucket& bucket, const core::VarRef& var) {
    if (!index_queued(bucket)) return scan(bucket, var);
    recheck();
    if (overflowed_) return kNone;
    const std::optional<std::uint64_t> probe = probe_hash(var);
    if (!probe) return scan(bucket, var);
    const Holders* holders = holders_by_name_.find(*probe);
    if (holders == nullptr) return kNone;
    if (holders->count > bucket.size) return scan(bucket, var);
    candidates_.clear();
    for (Index h = holders->first; h != kNone; h = holders_[h].next) {
      const Index* at = places_.find(place_key(holders_[h].env, var.id()));
      if (at == nullptr) continue;
      for (Index e = *at; e != kNone; e = links_[e].same_place) candidates_.push_back(e);
    }
    std::sort(candidates_.begin(), candidates_.end(), std::greater<>());
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
    for (const Index e : candidates_) {
      if (var == var_of(e)) return e;
    }
    return kNone;
  }

  // The hash of a name that every environment an entry of `var` can equal holds: the
  // variable's own, else its environment's first; nullopt for an empty environment. The
  // largest hash, which the table of names keeps as its empty mark, reads as the one below
  // it: a name that shares it only adds comparisons that fail.
  [[nodiscard]] static std::optional<std::uint64_t> probe_hash(const core::VarRef& var) {
    const core::ArcEnv::ReadGuard env = var.env().read();
    if (const core::Variable* v = env->find(var.id())) return name_key(v->name.view());
    if (env->records().empty()) return std::nullopt;
    return name_key(env->records().front().name.view());
  }
  [[nodiscard]] static std::uint64_t name_key(std::string_view name) {
    return std::min(core::internal::hash_name(name), UINT64_MAX - 1);
  }

  // An environment with an entry at an id that is searched: to be indexed (each once).
  void queue(Index slot) {
    if (envs_[slot].queued) return;
    envs_[slot].queued = true;
    queue_.push_back(slot);
  }

  // Indexes queued environments, in the order queued, until every environment of the
  // bucket's entries is; false when that is beyond the budget or the names overflowed.
  bool index_queued(const Bucket& bucket) {
    while (bucket.unindexed != 0) {
      if (queued_ == queue_.size() || !index_env(queue_[queued_])) return false;
      ++queued_;
    }
    return true;
  }

  // Indexes the names of environment `slot` and places its entries; false when that is
  // beyond the budget or the names overflowed.
  bool index_env(Index slot) {
    // Growth from here on is noted: the names read below are all the index lacks.
    if (!watch_) watch_.emplace();
    Env& env = envs_[slot];
    {
      const core::ArcEnv::ReadGuard read = env.env.read();
      const std::size_t n = read->size();
      if (!affordable(n)) return false;
      spent_ += n;
      if (!add_names(slot, read->records())) return false;
      env.next_id = read->next_id();
    }
    env.indexed = true;
    indexed_.push_back(slot);
    for (Index e = env.latest; e != kNone; e = links_[e].same_env) {
      const core::VarId id = var_of(e).id();
      --buckets_.find(id)->unindexed;
      place(slot, id, e);
    }
    return true;
  }

  // Lists environment `slot` under the names of `records`; false with OverflowError set when
  // the holders' positions would run out (past 2^32 - 1 names, which no machine of today
  // holds in environments: the error stands where a bound must).
  bool add_names(Index slot, std::span<const core::Variable> records) {
    if (records.size() > kNone - holders_.size()) {
      raise(PyExc_OverflowError, "the environments of a sample's keys hold more than " +
                                     std::to_string(kNone) + " names to index");
      overflowed_ = true;
      return false;
    }
    for (const core::Variable& v : records) {
      bool fresh = false;
      Holders& list = holders_by_name_.emplace(name_key(v.name.view()), Holders{}, fresh);
      holders_.push_back(Holder{slot, list.first});
      list.first = static_cast<Index>(holders_.size() - 1);
      ++list.count;
    }
    return true;
  }

  // Indexes the variables that indexed environments gained since the watch last told: those
  // of the environments it noted, or of all when it lost notes.
  void recheck() {
    if (!watch_ || !watch_->pending()) return;
    grown_.clear();
    if (!watch_->take(grown_)) {
      for (const Index slot : indexed_) read_gained(slot);
      return;
    }
    for (const std::uint64_t env_id : grown_) {
      const Index* slot = env_slots_.find(env_id);
      if (slot != nullptr && envs_[*slot].indexed) read_gained(*slot);
    }
  }

  // Indexes the variables environment `slot` gained since its names were last read: those
  // from its old next id up, the last records.
  void read_gained(Index slot) {
    Env& env = envs_[slot];
    const core::ArcEnv::ReadGuard read = env.env.read();
    if (read->next_id() == env.next_id) return;
    const std::span<const core::VarId> ids = read->ids();
    std::size_t k = ids.size();
    while (k > 0 && ids[k - 1] >= env.next_id) --k;
    if (!add_names(slot, read->records().subspan(k))) return;
    env.next_id = read->next_id();
  }

  [[nodiscard]] static std::uint64_t place_key(Index slot, core::VarId id) {
    return std::uint64_t{slot} << 32 | id;
  }
  void place(Index slot, core::VarId id, Index e) {
    bool fresh = false;
    Index& latest = places_.emplace(place_key(slot, id), e, fresh);
    if (fresh) return;
    links_[e].same_place = latest;
    latest = e;
  }

  std::size_t expected_;  // keys the dict held as the conversion began
  SampleDict out_;
  std::vector<Links> links_;         // by entry, up to the latest variable's
  core::internal::NameIndex names_;  // the entries of names
  core::internal::FlatMap<core::VarId, Bucket> buckets_;
  core::internal::FlatMap<std::uint64_t, Index> env_slots_;  // by environment id
  std::vector<Env> envs_;
  Index last_slot_ = 0;
  std::vector<Index> queue_;    // environments to index, in the order queued
  std::size_t queued_ = 0;      // how many of them are indexed
  std::vector<Index> indexed_;  // the environments indexed, in that order
  core::internal::FlatMap<std::uint64_t, Holders> holders_by_name_;  // by `name_key`
  std::vector<Holder> holders_;
  // The latest entry of each (indexed environment, id), older ones through `same_place`.
  core::internal::FlatMap<std::uint64_t, Index> places_;
  std::vector<Index> candidates_;
  std::optional<core::EnvGrowthWatch> watch_;  // from the first environment indexed on
  std::vector<std::uint64_t> grown_;           // the environments it noted last
  bool overflowed_ = false;
  std::uint64_t earned_ = 0;  // comparisons scanning every id would have taken
  std::uint64_t spent_ = 0;   // names read into the index
};

std::optional<SampleDict> SampleDict::from_python(PyObject* o) {
  if (!PyDict_Check(o)) return cast_error(o, "PyDict"), std::nullopt;
  Dedup dedup(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(o, &pos, &key, &value)) {
    // A value's float conversion runs Python code that may change the dict: keep the pair.
    const PyRef k = PyRef::borrow(key);
    const PyRef v = PyRef::borrow(value);
    std::optional<VarKey> var = var_key(k.get());
    if (!var) return std::nullopt;
    const double x = double_of(v.get());
    if (x == -1.0 && PyErr_Occurred()) return std::nullopt;
    if (!dedup.insert(std::move(*var), x)) return std::nullopt;
  }
  return std::move(dedup).finish();
}

// ---- environment, sense and model --------------------------------------------------------

bool check_model_exclusive(bool env_given, bool model_given, bool sense_given) {
  if (env_given && model_given) {
    raise(PyExc_ValueError, "either `env` or `model` has to be `None`");
    return false;
  }
  if (sense_given && model_given) {
    raise(PyExc_ValueError, "either `sense` or `model` has to be `None`");
    return false;
  }
  return true;
}

std::optional<core::ArcEnv> resolve_environment(const core::ArcEnv* env,
                                                const PyModelContent* model) {
  if (model != nullptr) return model->model.read()->env();
  if (env != nullptr) return *env;
  return context::current();
}

core::Sense resolve_sense(std::optional<core::Sense> sense, const PyModelContent* model) {
  if (sense) return *sense;
  if (model != nullptr) return model->model.read()->sense;
  return core::Sense::Minimize;
}

Result<std::vector<std::string>> environment_names(const core::ArcEnv& env) {
  std::vector<std::string> names;
  for (const core::VarRef& var : env.vars()) {
    Result<std::string> name = var.name();
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

ZelkModelError unexpected_variable(ZelkModelError error) {
  if (error.kind() != ErrorKind::VariableNotExisting) return error;
  // The message is shown already, a name or words around one: kept as it stands.
  return ZelkModelError(ErrorKind::SampleUnexpectedVariable,
                        error::Worded{std::string(error.message())});
}

// ---- sequence items -----------------------------------------------------------------------

std::optional<std::uint64_t> u64_item(PyObject* o) {
  PyRef index = PyRef::steal(index_of(o));
  if (!index) return std::nullopt;
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

std::optional<double> f64_item(PyObject* o) {
  const double v = double_of(o);
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

std::optional<bool> bool_item(PyObject* o) {
  if (!PyBool_Check(o)) return cast_error(o, "PyBool"), std::nullopt;
  return o == Py_True;
}

std::optional<types::Vtype> vtype_item(PyObject* o) {
  const std::optional<std::uint8_t> v = enum_value(EnumId::Vtype, o);
  if (!v) return cast_error(o, "PyVtype"), std::nullopt;
  return static_cast<types::Vtype>(*v);
}

}  // namespace zelkmodel::python
