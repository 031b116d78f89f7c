// The road of one conversion: read the export, translate its mappings while it is read (in parallel,
// results taken in export order), hand them to the target's writer, write the files, check them.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

#include "convert/conversion.hpp"
#include "convert/output_directory.hpp"
#include "convert/targets.hpp"
#include "core/audit_grading.hpp"
#include "inf/reader/reader_api.hpp"
#include "reports/export_analysis.hpp"
#include "reports/run_reports.hpp"
#include "support/deep_stack.hpp"
#include "support/fs.hpp"
#include "support/logging.hpp"
#include "support/parallel.hpp"
#include "support/text.hpp"

namespace vz::convert {

namespace {

using namespace inf::model;

// The session that runs each mapping of a folder: the folder's own sessions first, then those of its
// workflows and worklets; the first session found for a mapping is the one used.
std::unordered_map<std::string, const Session*> sessions_by_mapping(const Folder& folder) {
  std::unordered_map<std::string, const Session*> index;
  for (const auto& session : folder.sessions) index.try_emplace(session.mapping_name, &session);
  for (const auto* workflows : {&folder.workflows, &folder.worklets})
    for (const auto& workflow : *workflows)
      for (const auto& session : workflow.sessions) index.try_emplace(session.mapping_name, &session);
  return index;
}

// One mapping of the export on its way through the road.
struct Slot {
  TranslatedMapping item;
  Mapping* body = nullptr;             // the mapping, to be released once translated
  std::optional<std::string> error{};  // why its translation failed
  // Its first records as the run reports write them, rendered where it was translated (the others are
  // rendered when it is taken); none when one of its models has a name an earlier mapping's model already
  // held (it fails when it is taken).
  std::vector<reports::RenderedRecord> rendered{};
  bool done = false;                     // translated (under the queue's lock)
  std::optional<std::size_t> failure{};  // its entry in the report's failures, once taken
};

// The text of a mapping's records rendered where it is translated, at most (about): the rest wait as
// records until the mapping is taken.
constexpr std::size_t kRenderedBytes = std::size_t{16} << 20;

#if defined(__GLIBC__)
// Each worker allocates from a heap of its own and grows it by this much at once: grown a page at a time, the
// heaps of many threads queue up on the process's memory map.
constexpr std::size_t kHeapGrowth = std::size_t{16} << 20;

// Free memory goes back to the system each time the process has grown by this much since it last did: the
// workers never reuse the export's freed pages, and each hand-back stops every core the process runs on, so
// it is done seldom. The size is read from the kernel: asking the heap how much it holds free walks every
// thread's arena and costs more than the hand-back.
constexpr std::size_t kGrowthHandedBack = std::size_t{64} << 20;

void tune_heap() {
  static std::once_flag once;
  std::call_once(once, [] { ::mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowth)); });
}

// The resident memory of the process, in bytes (0 when it cannot be read).
std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Mappings taken between two reads of the process's size.
constexpr std::size_t kMappingsBetweenSizeReads = 8;

// Hands free memory back when the process has grown by kGrowthHandedBack since `mark`, its size after the
// last hand-back; updates `mark`.
void hand_back_free_memory_on_growth(std::size_t& mark) {
  const std::size_t resident = resident_bytes();
  if (resident < mark + kGrowthHandedBack) return;
  ::malloc_trim(0);
  mark = resident_bytes();
}
#endif

// Lets go of what only the translation of `mapping` reads (its transformations, instances, connectors
// and graph): the writers need no more than its name. The graph points into the rest, so it goes first.
void release_body(Mapping& mapping) {
  mapping.dataflow_graph.reset();
  mapping.transformations = {};
  mapping.instances = {};
  mapping.connectors = {};
  mapping.target_load_orders = {};
  mapping.generic_children = {};
}

// Lets go of what it is handed on threads of its own while the run goes on (freeing the export or the
// models of every mapping takes a good part of a second), then hands the free memory back to the system;
// waits for them when it goes.
class FreedAside {
 public:
  template <class T>
  void free(T doomed) {
    threads_.emplace_back([doomed = std::move(doomed)]() mutable {
      { T gone = std::move(doomed); }
#if defined(__GLIBC__)
      ::malloc_trim(0);
#endif
    });
  }

  // Waits until all it was handed is gone.
  void wait() { threads_.clear(); }

 private:
  std::vector<std::jthread> threads_;
};

// The mappings of the folders handed to it, translated by `translate` on `threads` threads while the export
// is read on and handed to `take` in export order, each as soon as it and all before it are done. `take`
// learns the number of mappings once the read is over, and returns false to stop the work (mappings not yet
// started are then left alone). On one thread, each folder's mappings are translated and taken as the
// folder is handed over, on the reading thread; a queue without `translate` only gathers the mappings.
class TranslationQueue {
 public:
  using Translate = std::function<void(Slot&)>;
  using Take = std::function<bool(Slot&, std::size_t index, std::optional<std::size_t> total)>;

  TranslationQueue(unsigned threads, Translate translate, Take take)
      : translate_(std::move(translate)),
        take_(std::move(take)),
        inline_(threads <= 1 || !translate_),
        window_(std::size_t{8} * threads) {
    if (inline_) return;
    for (unsigned t = 0; t < threads; ++t)
      workers_.emplace_back([this] { support::run_on_deep_stack([this] { work(); }); });
  }

  // Lets the workers go once they finish the mappings they started.
  ~TranslationQueue() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    workers_.clear();
  }

  TranslationQueue(const TranslationQueue&) = delete;
  TranslationQueue& operator=(const TranslationQueue&) = delete;

  // On the reading thread: the mappings of `folder`, with the sessions that run them, join the queue.
  void add(Folder& folder) {
    const auto sessions = sessions_by_mapping(folder);
    const auto make = [&](Mapping& mapping) {
      const auto session = sessions.find(mapping.name);
      return Slot{.item = {&folder, &mapping, session == sessions.end() ? nullptr : session->second},
                  .body = &mapping};
    };
    if (inline_) {
      for (auto& mapping : folder.mappings) {
        Slot& slot = slots_.emplace_back(make(mapping));
        if (!translate_ || stop_) continue;
        translate(slot);
        if (!take_(slot, slots_.size() - 1, std::nullopt)) stop_ = true;
      }
      return;
    }
    std::size_t wake = 0;
    {
      std::lock_guard lock(mutex_);
      for (auto& mapping : folder.mappings) slots_.push_back(make(mapping));
      wake = std::min(waiting_, folder.mappings.size());
    }
    // Each wake costs the reading thread: as many waiting workers as there are new mappings (the taking
    // thread waits for a mapping to be done, not for it to come).
    for (std::size_t i = 0; i < wake; ++i) room_.notify_one();
  }

  // On the reading thread: no more mappings come; after a failed read none is taken any more.
  void close(bool failed) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      failed_ = failed;
    }
    room_.notify_all();
    ready_.notify_one();
  }

  // On the taking thread, while the export is read: takes the mappings in order until the last one after
  // `close`, a failed read, or `take` stopping the work.
  void take_all() {
    if (inline_) return;
    try {
      for (std::size_t i = 0;; ++i) {
        Slot* slot = nullptr;
        std::optional<std::size_t> total;
        {
          std::unique_lock lock(mutex_);
          const auto has = [&] {
            return failed_ || (i < slots_.size() && slots_[i].done) || (closed_ && i >= slots_.size());
          };
          if (!has()) {
            awaited_ = i;
            ready_.wait(lock, has);
            awaited_ = kNone;
          }
          if (failed_ || i >= slots_.size()) return;
          slot = &slots_[i];
          if (closed_) total = slots_.size();
        }
        const bool go_on = take_(*slot, i, total);
        bool wake = false;
        {
          std::lock_guard lock(mutex_);
          taken_ = i + 1;
          if (!go_on) stop_ = true;
          wake = waiting_ > 0;
        }
        // Each mapping taken lets one more start; stopping lets every waiting worker go.
        if (wake) go_on ? room_.notify_one() : room_.notify_all();
        if (!go_on) return;
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      room_.notify_all();
      throw;
    }
  }

  // Once the read is over and nothing is taken any more: every mapping of the export, in export order.
  std::deque<Slot>& slots() { return slots_; }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  void translate(Slot& slot) {
    try {
      translate_(slot);
    } catch (const std::exception& e) {
      slot.error = support::one_line(e.what());
    } catch (...) {
      slot.error = "unknown error";
    }
  }

  // A worker: the mappings are started in order, within a window past the last one taken, so that results
  // waiting to be taken (and the bodies they still hold) stay few even behind one long mapping. A thread is
  // woken only when what it waits for has come, so that the taking thread does not spend its time waking
  // every worker.
  void work() {
    for (;;) {
      Slot* slot = nullptr;
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        const auto has_room = [&] {
          return stop_ || (closed_ && next_ >= slots_.size()) ||
                 (next_ < slots_.size() && next_ < taken_ + window_);
        };
        if (!has_room()) {
          ++waiting_;
          room_.wait(lock, has_room);
          --waiting_;
        }
        if (stop_ || next_ >= slots_.size()) return;
        i = next_++;
        slot = &slots_[i];
      }
      translate(*slot);
      bool wanted = false;
      {
        std::lock_guard lock(mutex_);
        slot->done = true;
        wanted = awaited_ == i;
      }
      if (wanted) ready_.notify_one();
    }
  }

  Translate translate_;
  Take take_;
  const bool inline_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the mapping the taking thread waits for is done or has come
  std::condition_variable room_;   // a mapping came or was taken while a worker waited
  std::deque<Slot> slots_;         // under `mutex_` (their items belong to the thread that has them)
  std::size_t next_ = 0;           // the next mapping to start, under `mutex_` as the rest below
  std::size_t taken_ = 0;
  std::size_t awaited_ = kNone;  // the mapping the taking thread waits for
  std::size_t waiting_ = 0;      // workers waiting for room
  bool closed_ = false, failed_ = false, stop_ = false;
  std::vector<std::jthread> workers_;  // last: they go first
};

// Adds the counts to the report: the warnings and the audit records per confidence level (best level
// first) of the records the run reports list, the records of the mappings that failed among them, and
// each written mapping's warnings.
void count_audit(const std::vector<TranslatedMapping>& mappings,
                 const std::deque<core::AuditRecord>& failure_records, ConvertReport& report) {
  std::map<std::string, std::size_t, std::less<>> by_level;
  for (const auto& item : mappings) {
    MappingWarnings* listed = nullptr;
    for (const core::AuditRecord* record : audit_records_of(item)) {
      ++by_level[record->confidence];
      report.warnings += record->warnings.size();
      if (record->warnings.empty()) continue;
      if (!listed) listed = &report.mapping_warnings.emplace_back(item.folder->name, item.mapping->name);
      listed->warnings.insert(listed->warnings.end(), record->warnings.begin(), record->warnings.end());
    }
  }
  for (const auto& record : failure_records) {
    ++by_level[record.confidence];
    report.warnings += record.warnings.size();
  }
  for (const auto& [level, rank] : core::CONFIDENCE_RANK)
    if (const auto it = by_level.find(level); it != by_level.end()) {
      if (it->second) report.audit_by_confidence.emplace_back(it->first, it->second);
      by_level.erase(it);
    }
  for (auto& [level, count] : by_level)
    if (count) report.audit_by_confidence.emplace_back(level, count);
}

// The record that names a mapping whose translation failed in the run reports: it yields no model.
core::AuditRecord failure_record(const MappingFailure& failure) {
  return core::whole_record(
      core::kMappingRecord, failure.mapping, failure.mapping, "none",
      {fmt::format("Mapping '{}' was not converted ({}) \u2014 no model generated, implement manually",
                   failure.mapping, failure.error)});
}

// The run reports, made as the mappings are taken and added to the files under the output directory's
// reports directory at the end, so that they are part of the manifest and never written through a link
// (the degradation PDF is drawn into a scratch directory of its own first). A target that translates no
// mapping reports no decision.
class RunReports {
 public:
  // `threads` draw the PDF's pages.
  RunReports(const ConvertOptions& options, unsigned threads)
      : writer_({}, {.input_file = options.export_path.string()}), threads_(threads) {}

  // The number of mappings of the export, once it is read; before `start`.
  void set_mappings(std::size_t mappings) { writer_.set_total_mappings(static_cast<long>(mappings)); }

  // What the reports write of a translated mapping's first audit records, in the order they list them, up
  // to about kRenderedBytes of text: a mapping of very many or very long records is not held as text as
  // well while it waits to be taken. Any thread may render them.
  static std::vector<reports::RenderedRecord> render(const TranslatedMapping& mapping) {
    std::vector<reports::RenderedRecord> rendered;
    std::size_t bytes = 0;
    for (const core::AuditRecord* record : audit_records_of(mapping)) {
      if (bytes >= kRenderedBytes) break;
      const auto& added = rendered.emplace_back(reports::RunReportsWriter::render(*record));
      bytes += added.decision.size() + added.step.size();
    }
    return rendered;
  }

  // Adds a mapping's records, in run order: those `rendered` holds (its first, as `render` gave them),
  // then the others, rendered here one by one. The records must live until `start`.
  void add(const TranslatedMapping& mapping, const std::vector<reports::RenderedRecord>& rendered) {
    for (const auto& record : rendered) writer_.add(record);
    const auto records = audit_records_of(mapping);
    for (std::size_t i = rendered.size(); i < records.size(); ++i) writer_.add(*records[i]);
  }
  // Adds one record, in run order; it must live until `start`.
  void add(const core::AuditRecord& record) { writer_.add(record); }

  // After the last record: the degradation PDF is drawn in `scratch` on a thread of its own while the
  // project's files are laid out and written; the records may go once this returns.
  void start(const std::filesystem::path& scratch) {
    writer_.seal();
    pdf_ = std::async(std::launch::async, [this, scratch] { return draw_pdf(scratch); });
  }

  // Adds the JSON reports, with the run's warnings, to `files` while the PDF may still be drawing; notes
  // the run in `report`.
  void add_texts(ConvertReport& report, OutputFiles& files) {
    writer_.add_run_warnings(report.run_warnings.list());
    // The trail, the longest of them, is written straight into its file when it is placed.
    auto texts = writer_.texts(true);
    report.run_id = texts.outcome.run_id;
    files.add_filled(path_of(reports::kAuditTrailFile), std::move(texts.trail));
    for (auto& [name, text] : texts.files) files.add(path_of(name), std::move(text));
  }

  // Waits until the PDF is drawn, if it is being drawn.
  void wait_for_pdf() {
    if (pdf_.valid()) pdf_.wait();
  }

  // Adds the degradation PDF to `files` once it is drawn; when it could not be, `report` says why and no
  // PDF is written. The records are not read any more.
  void add_pdf(ConvertReport& report, OutputFiles& files) {
    auto [error, bytes] = pdf_.get();
    report.degradation_error = std::move(error);
    if (!report.degradation_error) files.add(path_of(reports::kDegradationReportFile), std::move(bytes));
  }

 private:
  struct Pdf {
    std::optional<std::string> error;  // why it could not be made
    std::string bytes;
  };

  static std::string path_of(std::string_view name) {
    return std::string(kReportsDir) + "/" + std::string(name);
  }

  // The degradation PDF, drawn in `scratch`.
  Pdf draw_pdf(const std::filesystem::path& scratch) {
    if (auto error = writer_.draw_pdf(scratch, threads_)) return {std::move(error), {}};
    return {std::nullopt, support::read_text_file(scratch / reports::kDegradationReportFile)};
  }

  reports::RunReportsWriter writer_;
  const unsigned threads_;  // the run's threads, which draw the PDF's pages
  std::future<Pdf> pdf_;
};

}  // namespace

std::vector<const core::AuditRecord*> audit_records_of(const TranslatedMapping& item) {
  std::vector<const core::AuditRecord*> records;
  for (const auto& record : item.audit_records) records.push_back(&record);
  const auto models = reports::audit_record_refs(item.models);
  records.insert(records.end(), models.begin(), models.end());
  return records;
}

std::size_t ConvertReport::count(std::string_view label) const {
  for (const auto& [name, value] : written)
    if (name == label) return value;
  return 0;
}

ConvertReport run_conversion(const ConvertOptions& options, const MappingObserver& observer) {
  if (options.output_dir.empty())
    throw std::invalid_argument("the output directory is empty: name a directory");
  const Target* target = find_target(options.target);
  if (!target)
    throw std::invalid_argument(
        fmt::format("target '{}' is not available; choose one of {}", options.target, target_names()));
  if (options.orchestrator && !target->takes_orchestrator)
    throw std::invalid_argument(fmt::format("the {} target writes no orchestration; --orchestrator needs {}",
                                            options.target, "the dbt target"));

#if defined(__GLIBC__)
  tune_heap();
#endif
  const unsigned threads = support::thread_count(options.threads);
  FreedAside freed;  // outlives everything below
  // Held apart so that it can be released before the run reports are written; each mapping's body is
  // released as soon as it is translated. The tree stays where it is while it is read.
  auto export_ast = std::make_unique<PowermartAST>();
  const PowermartAST& ast = *export_ast;
  ConvertReport report;
  report.target = options.target;
  RunReports run_reports(options, threads);
  // A mapping that failed yields no model: a record of its own names it in the run reports.
  std::deque<core::AuditRecord> failure_records;
  // dbt needs model names unique in the project: a later mapping may not replace an earlier model.
  std::unordered_map<std::string, std::string> model_owner;
  std::shared_mutex owners;  // the translating threads read model_owner while the taking thread adds to it
  std::optional<std::string> stopped_at;
  // The mappings taken before the export's last folder was read: the observer learns of them once their
  // number is known.
  std::vector<std::size_t> untold;
#if defined(__GLIBC__)
  std::optional<std::size_t> resident_mark;  // after the last hand-back of free memory, from the read's end
#endif
  // Each mapping's records are rendered for the reports where it is translated, so that the thread that
  // takes the mappings in order only places the texts. A mapping with a model whose name an earlier
  // mapping's model already holds will fail when it is taken: its records are not rendered.
  const auto translate = [&](Slot& slot) {
    // What only the translation reads goes as soon as it is done, on the thread that translated it.
    struct Release {
      Mapping& mapping;
      ~Release() { release_body(mapping); }
    } release{*slot.body};
    target->translate(slot.item);
    {
      std::shared_lock lock(owners);
      for (const auto& model : slot.item.models)
        if (model_owner.contains(model.name)) return;
    }
    slot.rendered = RunReports::render(slot.item);
  };
  std::deque<Slot>* slots = nullptr;  // the queue's, for the observer's events
  const auto tell = [&](std::size_t i, std::size_t total) {
    const Slot& slot = (*slots)[i];
    MappingEvent event{.position = i + 1, .total = total};
    if (slot.failure)
      event.failure = &report.failures[*slot.failure];
    else
      event.result = &slot.item;
    observer(event);
  };
  const auto take = [&](Slot& slot, std::size_t i, std::optional<std::size_t> total) {
    TranslatedMapping& item = slot.item;
#if defined(__GLIBC__)
    // Free memory is handed back once the export is read (until then the process grows by the tree it
    // reads); the size is read every few mappings: reading it costs as much as taking a mapping.
    if (threads > 1 && total) {
      if (!resident_mark)
        resident_mark = resident_bytes();
      else if (i % kMappingsBetweenSizeReads == 0)
        hand_back_free_memory_on_growth(*resident_mark);
    }
#endif
    std::optional<std::string> failure = slot.error;
    if (!failure)
      for (const auto& model : item.models)
        if (const auto owner = model_owner.find(model.name); owner != model_owner.end()) {
          failure = fmt::format("its model '{}' has the name of a model of {}", model.name, owner->second);
          break;
        }
    if (failure) {
      slot.failure = report.failures.size();
      report.failures.push_back({item.folder->name, item.mapping->name, *failure});
      run_reports.add(failure_records.emplace_back(failure_record(report.failures.back())));
    } else {
      {
        std::unique_lock lock(owners);
        for (const auto& model : item.models)
          model_owner.emplace(model.name,
                              fmt::format("mapping '{}' (folder {})", item.mapping->name, item.folder->name));
      }
      run_reports.add(item, slot.rendered);
    }
    slot.rendered = {};
    if (observer) {
      if (total) {
        for (const std::size_t earlier : untold) tell(earlier, *total);
        untold.clear();
        tell(i, *total);
      } else {
        untold.push_back(i);
      }
    }
    if (failure && options.bail_on_error) {
      stopped_at = item.mapping->name;
      return false;
    }
    return true;
  };
  // The mappings are translated while the export is read on; the tree is not read across folders until the
  // read is over (the reader hands over a folder once its graphs no longer change).
  TranslationQueue queue(threads, target->translate ? TranslationQueue::Translate(translate) : nullptr, take);
  slots = &queue.slots();
  const auto read = [&] {
    inf::reader::read_powermart(
        options.export_path, *export_ast, [&](Folder& folder) { queue.add(folder); }, threads > 1);
  };
  if (threads <= 1 || !target->translate) {
    support::run_on_deep_stack(read);
    queue.close(false);
  } else {
    std::exception_ptr read_error;
    {
      std::jthread reading([&] {
        try {
          support::run_on_deep_stack(read);
        } catch (...) {
          read_error = std::current_exception();
        }
        queue.close(read_error != nullptr);
      });
      queue.take_all();
    }  // an export that cannot be read fails the run whatever its mappings did
    if (read_error) std::rethrow_exception(read_error);
  }
  std::deque<Slot>& all = queue.slots();
  report.mappings = all.size();
  run_reports.set_mappings(all.size());
  if (observer)
    for (const std::size_t earlier : untold) tell(earlier, all.size());
  // What reading the export found (a mark removed from its text, a session naming a mapping the folder
  // lacks) concerns the run.
  report.run_warnings.add("export", ast.warnings);
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) report.workflows += folder.workflows.size();
  if (stopped_at)
    throw ConversionStopped(
        fmt::format("conversion stopped at mapping '{}' (bail_on_error is set); nothing was written to {}",
                    *stopped_at, options.output_dir.string()));
  // Only the mappings that translated reach the writer.
  std::vector<TranslatedMapping> items;
  items.reserve(all.size());
  for (Slot& slot : all)
    if (!slot.failure) items.push_back(std::move(slot.item));
  freed.free(std::move(all));  // the failed mappings' models
  if (target->translate) report.converted = items.size();
  count_audit(items, failure_records, report);
  // The output directory is held from here to the end; the PDF is drawn in its scratch directory, so that
  // a run killed meanwhile leaves nothing elsewhere.
  OutputDirectory out(options.output_dir, {.overwrite_existing = options.overwrite_existing,
                                           .directory_is_input = target->reads_output_directory});
  run_reports.start(out.scratch());
  // Should a step below throw, the PDF is done before its scratch directory goes with `out`.
  const struct PdfDrawn {
    RunReports& reports;
    ~PdfDrawn() { reports.wait_for_pdf(); }
  } pdf_drawn{run_reports};
  TargetOutput output;
  {
    const Conversion conversion{ast, items, options, report.failures, report.warnings};
    if (options.orchestrator) write_orchestration(conversion, *options.orchestrator, output);
    std::vector<SummaryCount> orchestration_counts = std::move(output.written);
    output.written.clear();
    target->write(conversion, output);
    output.written.insert(output.written.end(), orchestration_counts.begin(), orchestration_counts.end());
    report.written = std::move(output.written);
    report.run_warnings.add(output.run_warnings);
  }
  // The run reports need the audit records alone, read where the translated mappings hold them: the export
  // goes while they are placed.
  freed.free(std::move(export_ast));
  // Files that would have been one are written apart: the run reports say so.
  const std::size_t separated = output.files.warnings().size();
  report.run_warnings.add("output", output.files.warnings());
  // The run reports come last, staged while the PDF is drawn: their long texts once what the export and
  // the translated mappings held is back with the system, so that they do not stand beside it, and
  // written before the PDF is waited for.
  report.files = out.commit(output.files, [&](const std::function<void()>& stage) {
    freed.free(std::move(items));
    freed.wait();
    run_reports.add_texts(report, output.files);
    stage();
    run_reports.add_pdf(report, output.files);
  });
  report.notices.insert(report.notices.end(),
                        output.files.warnings().begin() + static_cast<std::ptrdiff_t>(separated),
                        output.files.warnings().end());
  if (target->check) {
    auto findings = target->check(options.output_dir, threads);
    report.notices.insert(report.notices.end(), findings.begin(), findings.end());
  }
  return report;
}

}  // namespace vz::convert
