// PNG loading.
