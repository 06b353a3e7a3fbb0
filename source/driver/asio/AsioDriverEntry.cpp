// The ASIO driver's in-process COM server entry points.
