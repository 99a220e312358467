// What each build of normal_lanes.cpp defines in its namespace: the lanes of teskfake's and
// teskreal's pixel rules, writing the colour of the i-th normal to out[i] or to *dest[i].
// normal_lanes.h includes this inside each namespace, so it has no guard.
void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *out);
void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *const *dest);
void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out,
              uint64_t &fallbacks);
void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *const *dest,
              uint64_t &fallbacks);
