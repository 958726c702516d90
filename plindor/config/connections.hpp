// The connection steps of start-up, in the order Init runs them. Each opens one kind of shared
// connection and ends the process (or only warns) as its failure rules say. Called once, on the
// main thread, before any request task starts.
#pragma once

namespace plindor::config {

void OpenDatabases();      // DB, game databases with replicas, LDB, AdminDB
void OpenRedis();          // LogRedis, game Redis 1, then the numbered ones
void CreateCache();        // the in-process cache and its cleaner
void CreateNats();         // Nats, then GmNats
void CreateEtcd();         // Etcd
void CreateElastic();      // only when ELASTIC_ADDR is set
void CreateObjectStore();  // only when COS_BUCKETURL is set

}  // namespace plindor::config
