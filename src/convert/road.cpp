// The road of one conversion: read the export, translate every mapping (in parallel, results taken in
// export order), hand them to the target's writer, write the files, check them.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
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

// One entry per mapping of the export, in export order, with the session that runs it; `bodies` gets
// each entry's mapping, to be released once translated.
std::vector<TranslatedMapping> mappings_of(PowermartAST& ast, std::vector<Mapping*>& bodies) {
  std::vector<TranslatedMapping> items;
  for (auto& repository : ast.repositories)
    for (auto& folder : repository.folders) {
      const auto sessions = sessions_by_mapping(folder);
      for (auto& mapping : folder.mappings) {
        const auto session = sessions.find(mapping.name);
        items.push_back({&folder, &mapping, session == sessions.end() ? nullptr : session->second});
        bodies.push_back(&mapping);
      }
    }
  return items;
}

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

// Runs `translate` on every item on `threads` threads and hands each result to `take` in item order, as
// soon as it and all before it are done; `take` returns false to stop the work (items not yet started
// are then left alone).
void translate_in_order(std::size_t n, const std::function<void(std::size_t)>& translate, unsigned threads,
                        const std::function<bool(std::size_t, const std::string*)>& take) {
  std::vector<std::optional<std::string>> errors(n);
  const auto run = [&](std::size_t i) {
    try {
      translate(i);
    } catch (const std::exception& e) {
      errors[i] = support::one_line(e.what());
    } catch (...) {
      errors[i] = "unknown error";
    }
  };
  // A mapping's trees are as deep as its longest chain of steps: the translating threads have the stack
  // for them, so that a long chain converts and no mapping takes the others down with it.
  if (threads <= 1 || n <= 1) {
    support::run_on_deep_stack([&] {
      for (std::size_t i = 0; i < n; ++i) {
        run(i);
        if (!take(i, errors[i] ? &*errors[i] : nullptr)) return;
      }
    });
    return;
  }

  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::condition_variable ready;  // the item the taking thread waits for is done
  std::condition_variable room;   // an item was taken while a worker waited for room
  std::size_t taken = 0;          // under `mutex`, as are the two below
  std::size_t awaited = n;        // the item the taking thread waits for (n: none)
  std::size_t waiting = 0;        // workers waiting for room
  std::size_t next = 0;           // the next item to start
  bool stop = false;
  // The workers stay within a window of items past the last one taken: results waiting to be taken (and
  // the bodies they still hold) stay few even behind one long mapping. A thread is woken only when what it
  // waits for has come, so that the taking thread does not spend its time waking every worker.
  const std::size_t window = std::size_t{8} * threads;
  {
    std::vector<std::jthread> workers;
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(threads, n));
    for (unsigned t = 0; t < count; ++t)
      workers.emplace_back([&] {
        support::run_on_deep_stack([&] {
          for (;;) {
            std::size_t i = 0;
            {
              std::unique_lock lock(mutex);
              const auto has_room = [&] { return stop || next >= n || next < taken + window; };
              if (!has_room()) {
                ++waiting;
                room.wait(lock, has_room);
                --waiting;
              }
              if (stop || next >= n) break;
              i = next++;
            }
            run(i);
            bool wanted = false;
            {
              std::lock_guard lock(mutex);
              done[i] = 1;
              wanted = awaited == i;
            }
            if (wanted) ready.notify_one();
          }
        });
      });
    for (std::size_t i = 0; i < n; ++i) {
      {
        std::unique_lock lock(mutex);
        if (!done[i]) {
          awaited = i;
          ready.wait(lock, [&] { return done[i] != 0; });
          awaited = n;
        }
      }
      const bool go_on = take(i, errors[i] ? &*errors[i] : nullptr);
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        taken = i + 1;
        if (!go_on) stop = true;
        wake = waiting > 0;
      }
      // Each item taken lets one more start; stopping lets every waiting worker go.
      if (wake) go_on ? room.notify_one() : room.notify_all();
      if (!go_on) break;
    }
    // Workers still waiting for room find none left to start.
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    room.notify_all();
  }  // the workers finish the items they started
}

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
  RunReports(const ConvertOptions& options, std::size_t mappings)
      : writer_({},
                {.input_file = options.export_path.string(), .total_mappings = static_cast<long>(mappings)}) {
  }

  // What the reports write of a translated mapping's audit records, in the order they list them. Any thread
  // may render them.
  static std::vector<reports::RenderedRecord> render(const TranslatedMapping& mapping) {
    std::vector<reports::RenderedRecord> rendered;
    for (const core::AuditRecord* record : audit_records_of(mapping))
      rendered.push_back(reports::RunReportsWriter::render(*record));
    return rendered;
  }

  // Adds a mapping's rendered records, in run order; the records must live until `start`.
  void add(const std::vector<reports::RenderedRecord>& rendered) {
    for (const auto& record : rendered) writer_.add(record);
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
    auto texts = writer_.texts();
    report.run_id = texts.outcome.run_id;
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
    if (auto error = writer_.draw_pdf(scratch)) return {std::move(error), {}};
    return {std::nullopt, support::read_text_file(scratch / reports::kDegradationReportFile)};
  }

  reports::RunReportsWriter writer_;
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
  // released as soon as it is translated.
  auto export_ast = std::make_unique<PowermartAST>(inf::reader::parse_powermart(options.export_path));
  const PowermartAST& ast = *export_ast;
  ConvertReport report;
  report.target = options.target;
  std::vector<Mapping*> bodies;
  std::vector<TranslatedMapping> items = mappings_of(*export_ast, bodies);
  report.mappings = items.size();
  // What reading the export found (a mark removed from its text, a session naming a mapping the folder
  // lacks) concerns the run.
  report.run_warnings.add("export", ast.warnings);
  for (const auto& repository : ast.repositories)
    for (const auto& folder : repository.folders) report.workflows += folder.workflows.size();

  RunReports run_reports(options, items.size());
  // A mapping that failed yields no model: a record of its own names it in the run reports.
  std::deque<core::AuditRecord> failure_records;
  // dbt needs model names unique in the project: a later mapping may not replace an earlier model.
  std::vector<char> failed(items.size(), 0);
  if (target->translate) {
    std::unordered_map<std::string, std::string> model_owner;
    std::shared_mutex owners;  // the translating threads read model_owner while the taking thread adds to it
    std::optional<std::string> stopped_at;
#if defined(__GLIBC__)
    std::size_t resident_mark = resident_bytes();  // after the last hand-back of free memory
#endif
    // Each mapping's records are rendered for the reports where it is translated, so that the thread that
    // takes the mappings in order only places the texts. A mapping with a model whose name an earlier
    // mapping's model already holds will fail when it is taken: its records are not rendered.
    std::vector<std::vector<reports::RenderedRecord>> rendered(items.size());
    std::vector<char> unrendered(items.size(), 0);
    const auto translate = [&](std::size_t i) {
      // What only the translation reads goes as soon as it is done, on the thread that translated it.
      struct Release {
        Mapping& mapping;
        ~Release() { release_body(mapping); }
      } release{*bodies[i]};
      target->translate(items[i]);
      {
        std::shared_lock lock(owners);
        for (const auto& model : items[i].models)
          if (model_owner.contains(model.name)) {
            unrendered[i] = 1;
            return;
          }
      }
      rendered[i] = RunReports::render(items[i]);
    };
    translate_in_order(items.size(), translate, threads, [&](std::size_t i, const std::string* error) {
      TranslatedMapping& item = items[i];
#if defined(__GLIBC__)
      // The size is read every few mappings: reading it costs as much as taking a mapping.
      if (threads > 1 && i % kMappingsBetweenSizeReads == 0) hand_back_free_memory_on_growth(resident_mark);
#endif
      std::optional<std::string> failure = error ? std::optional<std::string>(*error) : std::nullopt;
      if (!failure)
        for (const auto& model : item.models)
          if (const auto owner = model_owner.find(model.name); owner != model_owner.end()) {
            failure = fmt::format("its model '{}' has the name of a model of {}", model.name, owner->second);
            break;
          }
      MappingEvent event{.position = i + 1, .total = items.size()};
      if (failure) {
        failed[i] = 1;
        report.failures.push_back({item.folder->name, item.mapping->name, *failure});
        event.failure = &report.failures.back();
        run_reports.add(failure_records.emplace_back(failure_record(report.failures.back())));
      } else {
        {
          std::unique_lock lock(owners);
          for (const auto& model : item.models)
            model_owner.emplace(
                model.name, fmt::format("mapping '{}' (folder {})", item.mapping->name, item.folder->name));
        }
        if (unrendered[i]) rendered[i] = RunReports::render(item);  // never: a name found held stays held
        run_reports.add(rendered[i]);
        event.result = &item;
      }
      rendered[i] = {};
      if (observer) observer(event);
      if (failure && options.bail_on_error) {
        stopped_at = item.mapping->name;
        return false;
      }
      return true;
    });
    if (stopped_at)
      throw ConversionStopped(
          fmt::format("conversion stopped at mapping '{}' (bail_on_error is set); nothing was written to {}",
                      *stopped_at, options.output_dir.string()));
    // Only the mappings that translated reach the writer.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (failed[i]) continue;
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    report.converted = items.size();
  }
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
  // The run reports come last, staged while the PDF is drawn: their long texts once what the export held is
  // back with the system, so that they do not stand beside it, and written before the PDF is waited for.
  report.files = out.commit(output.files, [&](const std::function<void()>& stage) {
    freed.wait();
    run_reports.add_texts(report, output.files);
    freed.free(std::move(items));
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
