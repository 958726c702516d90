// An Elasticsearch stand-in over HTTPS on loopback, with its own test CA. It answers the
// server-information request, and search and count requests on an exact index name (404
// index_not_found when missing, nothing from it with ignore_unavailable=true) or a "prefix*"
// pattern (an empty answer when nothing matches), or a comma-joined list of those,
// over the documents a test adds: "bool"."must" (or "filter") of "term", "terms" and "range",
// "match_all", "sort" (on fields of the documents, _index and _id), "size", "from", "_source",
// and a "terms" aggregation with "sum" sub-aggregations, ordered by count, key or a
// sub-aggregation. A query it does not know is
// answered 400, so a test notices. Fixed answers per path win over the documents. Records every
// request. Set up documents and answers before sending requests.
#pragma once

#include "tests/support/http_double.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tls_ca.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class EsDouble {
 public:
  // username/password: the basic credentials it accepts; empty accepts any request.
  explicit EsDouble(std::string username = "", std::string password = "");

  std::string url() const { return server_->url(); }
  const std::string& ca_file() const { return ca_.ca_file; }
  // The answer to POST path, e.g. "/login_logs_202401/_search", whatever the documents say.
  void Answer(const std::string& path, Reply reply);
  // An index that exists, with no documents yet.
  void CreateIndex(const std::string& index);
  // A document (a JSON object) of the index, which is created when missing.
  void Add(const std::string& index, const boost::json::object& source);
  std::vector<RecordedRequest> Requests() const { return server_->Requests(); }
  // The bodies of the search and count requests, parsed, in the order they came.
  std::vector<boost::json::value> Bodies() const;
  // From now on documents that tie on every sort key come in an order that changes from one
  // search to the next, as replicas of a real index may give them; by default in the order added.
  void VaryTies();

 private:
  Reply Handle(const RecordedRequest& r);

  TempDir dir_;
  TestCa ca_;
  std::string expected_auth_;
  std::mutex mutex_;
  std::map<std::string, Reply> answers_;
  std::map<std::string, std::vector<boost::json::object>> indexes_;
  bool vary_ties_ = false;
  std::uint64_t searches_ = 0;
  std::unique_ptr<HttpDouble> server_;
};

// The search or count answer over the named indexes' documents; the part of the double that
// reads queries, usable on its own.
struct EsIndexDocs {
  std::string index;
  const std::vector<boost::json::object>* docs;
};
// tie_seed: 0 keeps tied documents in the order added, any other value shuffles them by it.
Reply EsSearch(const std::vector<EsIndexDocs>& indexes, const std::string& body, bool count,
               std::uint64_t tie_seed = 0);

}  // namespace testsupport
