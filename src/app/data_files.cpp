// Data folders and file reading.
