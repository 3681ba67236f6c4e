/* Recognition library interface: a handle from init, one process call per
 * frame, release at the end. The records are the library's own; the calling
 * process relies only on their sizes and on the input fields listed below. */
#ifndef PLATESCAN_ALGSTUB_KX_INTERFACE_CLIENT_H_
#define PLATESCAN_ALGSTUB_KX_INTERFACE_CLIENT_H_

#ifdef __cplusplus
extern "C" {
#endif

#define KX_ALG_INPUT_SIZE 328
#define KX_ALG_OUTPUT_SIZE 348

/* Input fields (byte offsets, little-endian). */
#define KX_ALG_IN_FRAME_VIRT 8  /* 32-bit virtual address of the mapped frame */
#define KX_ALG_IN_FRAME_PHYS 12 /* 32-bit physical address of the frame buffer */
#define KX_ALG_IN_TRACE 192     /* byte shown in the caller's trace line */
#define KX_ALG_IN_VERBOSE 324   /* 1: verbose recognition */

/* Return codes of process() in this implementation. */
#define KX_ALG_OK 0
#define KX_ALG_ERR_ARGS 2     /* null record */
#define KX_ALG_ERR_HANDLE 3   /* handle not from init, or released */
#define KX_ALG_ERR_NO_FRAME 4 /* frame address 0 */
#define KX_ALG_ERR_NO_CODE 5  /* nothing recognisable in the frame */

typedef struct Park_Alg_Input_Param {
  unsigned char raw[KX_ALG_INPUT_SIZE];
} Park_Alg_Input_Param;

typedef struct Park_Alg_Out_Param {
  unsigned char raw[KX_ALG_OUTPUT_SIZE];
} Park_Alg_Out_Param;

/* Loads the model from `model_dir` for frames of width x height (YUV 4:2:0).
 * Returns a handle > 0, or -1 when the directory is missing or the size is
 * not usable. */
int init(char* model_dir, int width, int height);

/* Recognises the frame whose luma plane starts at the virtual address in `in`.
 * Fills `out` and returns KX_ALG_OK, or one of the error codes above (the
 * output record then still carries the echoed input fields). */
int process(int handle, Park_Alg_Input_Param* in, Park_Alg_Out_Param* out);

/* Releases `handle`; unknown handles are ignored. */
void release(int handle);

#ifdef __cplusplus
}
#endif

#endif /* PLATESCAN_ALGSTUB_KX_INTERFACE_CLIENT_H_ */
