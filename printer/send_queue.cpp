#include "printer/send_steps.hpp"

// Sends a job to a print queue through the print service, and reads back what became of it.

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/outside_text.hpp"
#include "printer/cups_library.hpp"

namespace talvorin::send_steps {

namespace {

// A job's state as the print service tells it.
struct QueuedJobState {
  bool read = false;    // the service answered
  int state = 0;        // job-state
  std::string why;      // job-state-reasons but "none", joined
  int sheetsDone = -1;  // job-media-sheets-completed; -1 when not said
};

QueuedJobState queuedJobState(const CupsLibrary& cups, http_t* http, const char* uri) {
  QueuedJobState j;
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  static const char* const wanted[] = {"job-state", "job-state-reasons", "job-media-sheets-completed"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
  ipp_t* response = cups.cupsDoRequest(http, request, "/");
  if (response == nullptr) return j;
  j.read = true;
  ipp_attribute_t* state = cups.ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
  ipp_attribute_t* reasons = cups.ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
  ipp_attribute_t* sheets = cups.ippFindAttribute(response, "job-media-sheets-completed", IPP_TAG_INTEGER);
  j.state = state != nullptr ? cups.ippGetInteger(state, 0) : 0;
  for (int i = 0; reasons != nullptr && i < cups.ippGetCount(reasons); ++i) {
    const char* s = cups.ippGetString(reasons, i, nullptr);
    if (s != nullptr && std::string_view(s) != "none") j.why += (j.why.empty() ? "" : ", ") + printableText(s);
  }
  j.sheetsDone = sheets != nullptr ? cups.ippGetInteger(sheets, 0) : -1;
  cups.ippDelete(response);
  return j;
}

// Writes the job's document in pieces; false, with the job cancelled and the report saying why,
// when the operator stopped the send or the service stopped taking it.
bool writeQueuedDocument(const CupsLibrary& cups, http_t* http, const std::string& queue, int job,
                         std::string_view stream, const std::string& name, Progress& progress, SendReport& r) {
  std::size_t written = 0;
  while (written < stream.size()) {
    if (progress.stopped()) {
      cups.cupsFinishDocument(http, queue.c_str());
      cups.cupsCancelJob2(http, queue.c_str(), job, 0);
      r.taken = 0;
      r = stoppedReport(r, name);
      r.message = "the send to " + name + " was stopped and the job cancelled; nothing was printed.";
      return false;
    }
    const std::size_t n = std::min<std::size_t>(stream.size() - written, 65536);
    if (cups.cupsWriteRequestData(http, stream.data() + written, n) != HTTP_STATUS_CONTINUE) {
      cups.cupsFinishDocument(http, queue.c_str());
      cups.cupsCancelJob2(http, queue.c_str(), job, 0);
      r.message = name + " stopped taking the job after " + groupedBytes(written) + " of " + groupedBytes(r.total) +
                  " bytes (" + printableText(cups.cupsLastErrorString()) + "); the job was cancelled.";
      return false;
    }
    written += n;
    progress.report(written);
  }
  return true;
}

// What became of the job, read back from the service instead of taken on trust: printed,
// aborted or cancelled, or still waiting when the time to confirm it ran out.
SendReport followQueuedJob(const CupsLibrary& cups, http_t* http, int job, const std::string& name,
                           const SendOptions& options, Progress& progress, SendReport r) {
  char uri[HTTP_MAX_URI];
  const std::string resource = "/jobs/" + std::to_string(job);
  cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
  const auto by = Clock::now() + std::chrono::seconds(options.confirmSeconds);
  r.confirmationAsked = true;
  for (;;) {
    const QueuedJobState j = queuedJobState(cups, http, uri);
    if (!j.read) {
      r.outcome = SendOutcome::Sent;
      r.message = name + " took the job; its state could not be read (" + printableText(cups.cupsLastErrorString()) + ").";
      return r;
    }
    if (j.state == IPP_JSTATE_COMPLETED) {
      r.outcome = SendOutcome::Sent;
      if (j.sheetsDone > 0) r.sheetsReported = j.sheetsDone;
      return r;
    }
    if (j.state == IPP_JSTATE_ABORTED || j.state == IPP_JSTATE_CANCELED) {
      r.message = name + " did not print job " + std::to_string(job) + " (" +
                  (j.state == IPP_JSTATE_ABORTED ? "aborted" : "cancelled") + (j.why.empty() ? "" : ": " + j.why) + ").";
      return r;
    }
    if (Clock::now() >= by || progress.stopped()) {
      r.outcome = SendOutcome::Sent;
      r.message = "job " + std::to_string(job) + " waits in " + name +
                  (j.state == IPP_JSTATE_HELD ? " (held" : j.state == IPP_JSTATE_STOPPED ? " (stopped" : " (not yet printed") +
                  (j.why.empty() ? ")." : ": " + j.why + ").");
      return r;
    }
    ::poll(nullptr, 0, 200);
  }
}

}  // namespace

SendReport sendToQueue(const std::string& queue, int port, std::string_view stream, const SendOptions& options) {
  SendReport r;
  r.total = stream.size();
  r.where = lpt(port) + " (queue " + queue + ")";
  const std::string name = "the print queue '" + queue + "' of " + lpt(port);
  Progress progress(options, r.total);
  const CupsLibrary& cups = CupsLibrary::get();
  if (!cups.error.empty()) {
    r.message = cups.error + "; nothing was sent to " + name + ".";
    return r;
  }
  http_t* http = cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1,
                              std::min(options.stallSeconds, 10) * 1000, nullptr);
  if (http == nullptr) {
    r.message = "cannot reach the print service for " + name + " (" + printableText(cups.cupsLastErrorString()) + ").";
    return r;
  }
  struct CloseHttp {
    const CupsLibrary& library;
    http_t* h;
    ~CloseHttp() { library.httpClose(h); }
  } closeHttp{cups, http};
  cups.httpSetTimeout(http, options.stallSeconds, nullptr, nullptr);
  const int job = cups.cupsCreateJob(http, queue.c_str(), "Talvorin print run", 0, nullptr);
  if (job == 0) {
    r.message = name + " did not take the job (" + printableText(cups.cupsLastErrorString()) +
                "; does it exist and accept jobs?); nothing was sent.";
    return r;
  }
  r.where = lpt(port) + " (queue " + queue + ", job " + std::to_string(job) + ")";
  if (cups.cupsStartDocument(http, queue.c_str(), job, "job", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    r.message = name + " did not take the job (" + printableText(cups.cupsLastErrorString()) + "); nothing was sent.";
    cups.cupsCancelJob2(http, queue.c_str(), job, 0);
    return r;
  }
  if (!writeQueuedDocument(cups, http, queue, job, stream, name, progress, r)) return r;
  if (cups.cupsFinishDocument(http, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    r.message = name + " did not take the whole job (" + printableText(cups.cupsLastErrorString()) + ").";
    return r;
  }
  r.taken = stream.size();
  progress.report(r.taken, true);
  return followQueuedJob(cups, http, job, name, options, progress, r);
}

}  // namespace talvorin::send_steps
