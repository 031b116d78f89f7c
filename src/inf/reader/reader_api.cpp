#include "inf/reader/reader_api.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "inf/parser/expression_enricher.hpp"
#include "inf/parser/xml_export_reader.hpp"
#include "inf/reader/dataflow_graph_builder.hpp"
#include "inf/reader/export_validation.hpp"
#include "support/deep_stack.hpp"

namespace vz::inf::reader {

namespace {

// Finishes the folders it is given, in the order given: parses their expressions, builds their graphs,
// validates them and hands them over, on a thread of its own while the reader reads on (or, without one,
// where they are given). A folder it finishes reads nothing outside itself.
class Finisher {
 public:
  Finisher(const FolderReady& ready, bool aside) : ready_(ready) {
    if (aside) thread_ = std::jthread([this] { support::run_on_deep_stack([this] { run(); }); });
  }

  // Lets the thread go; folders not finished yet are left alone.
  ~Finisher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    came_.notify_one();
  }

  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

  // Parses the expressions of `folder`, here, once every folder given before it is finished.
  void enrich(model::Folder& folder) {
    drain();
    parser::enrich_folder(folder, parse_failures);
  }

  // Graphs, validation and hand-over of an enriched `folder`, here, once every folder given before it is
  // finished; with `unless_absent`, nothing (and false) when it refers through a shortcut to a folder that
  // `repository` does not hold yet.
  bool finish(model::Repository& repository, model::Folder& folder, bool unless_absent) {
    drain();
    return finish_now(repository, folder, unless_absent);
  }

  // All of it for a folder without shortcuts, aside when there is a thread for it.
  void add(model::Repository& repository, model::Folder& folder) {
    if (!thread_.joinable()) {
      parser::enrich_folder(folder, parse_failures);
      finish_now(repository, folder, false);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (failure_) std::rethrow_exception(failure_);
      queue_.emplace_back(&repository, &folder);
    }
    came_.notify_one();
  }

  // Waits until every folder given is finished; what finishing one threw is thrown here.
  void drain() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return (queue_.empty() && !busy_) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

  // In folder order: the expressions that did not parse, then the findings.
  std::vector<std::string> parse_failures, findings;

 private:
  bool finish_now(model::Repository& repository, model::Folder& folder, bool unless_absent) {
    if (!build_folder_graphs(folder, repository, unless_absent)) return false;
    validate_folder(folder, findings);
    if (ready_) ready_(folder);
    return true;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      came_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      const auto [repository, folder] = queue_.front();
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      try {
        parser::enrich_folder(*folder, parse_failures);
        finish_now(*repository, *folder, false);
      } catch (...) {
        lock.lock();
        failure_ = std::current_exception();
        busy_ = false;
        done_.notify_one();
        return;
      }
      lock.lock();
      busy_ = false;
      if (queue_.empty()) done_.notify_one();
    }
  }

  const FolderReady& ready_;
  std::mutex mutex_;
  std::condition_variable came_;  // a folder was given, or the finisher is to stop
  std::condition_variable done_;  // every folder given is finished, or one failed
  std::deque<std::pair<model::Repository*, model::Folder*>> queue_;  // under `mutex_`, as the rest below
  bool busy_ = false, stop_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: it goes first
};

}  // namespace

void read_powermart(const std::filesystem::path& xml_path, model::PowermartAST& ast, const FolderReady& ready,
                    bool aside) {
  // Every step after the XML reader works on one folder at a time; the tree's warnings keep their order
  // (the reader's, then the parse failures, then the findings), each list filled in folder order.
  Finisher finisher(ready, aside);
  // Folders read but not finished: one of them refers to a folder not read yet, and those after it wait
  // with it, so that folders are handed over in export order.
  std::vector<std::pair<model::Repository*, model::Folder*>> waiting;
  parser::read_powermart_xml(xml_path, ast, [&](model::Repository& repository, model::Folder& folder) {
    // A folder without shortcuts reads no other folder (the folders read meanwhile included).
    if (waiting.empty() && folder.shortcuts.empty()) return finisher.add(repository, folder);
    finisher.enrich(folder);
    if (!waiting.empty() || !finisher.finish(repository, folder, true))
      waiting.emplace_back(&repository, &folder);
  });
  finisher.drain();
  for (auto [repository, folder] : waiting) finisher.finish(*repository, *folder, false);
  ast.warnings.reserve(ast.warnings.size() + finisher.parse_failures.size() + finisher.findings.size());
  for (auto* list : {&finisher.parse_failures, &finisher.findings})
    ast.warnings.insert(ast.warnings.end(), std::make_move_iterator(list->begin()),
                        std::make_move_iterator(list->end()));
}

model::PowermartAST parse_powermart(const std::filesystem::path& xml_path,
                                    const std::optional<std::filesystem::path>& /*dtd_path*/) {
  model::PowermartAST ast;
  read_powermart(xml_path, ast, {});
  return ast;
}

}  // namespace vz::inf::reader
