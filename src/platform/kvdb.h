// Key-value store client: byte-string keys with an explicit length (the same
// name with and without its NUL byte are two keys) and binary-safe values,
// kept by the store service at 127.0.0.1:5299.
#ifndef PLATFORM_KVDB_H_
#define PLATFORM_KVDB_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KvdbValueCallback)(const char* key, int key_len, const char* value, int value_len,
                                  void* user);

/* Connects to the store. Returns 0, or -1 on failure. */
int Kvdb_Start(const char* host, unsigned short port);
void Kvdb_Stop(void);
/* Returns 0 when stored, -1 on failure. A write is applied only if the store
 * runs it within one time-out of the call: one that timed out (-1) is never
 * applied later. After a time-out every call fails at once (the store counts
 * as down) until a PING, tried at most every 4 s with a short wait, answers. */
int Kvdb_SetKey(const char* key, int key_len, const char* value, int value_len);
/* Both return the value length + 1 (> 0) when the key exists; the callback has
 * then received the value before the call returns. 0: not found, -1: failure.
 * Kvdb_GetKey makes one attempt; Kvdb_GetKeyAbsolutely reconnects once and
 * retries when the connection was lost. */
int Kvdb_GetKey(const char* key, int key_len, KvdbValueCallback cb, void* user);
int Kvdb_GetKeyAbsolutely(const char* key, int key_len, KvdbValueCallback cb, void* user);
/* Returns 0 (also when the key did not exist), -1 on failure. */
int Kvdb_DeleteKey(const char* key, int key_len);
/* Backup copies every key into the backup area, replacing its previous
 * content; restore replaces every key by the backup area's content.
 * Return 0, or -1 on failure. */
int Kvdb_BackupDatabase(void);
int Kvdb_RestoreDatabase(void);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_KVDB_H_
