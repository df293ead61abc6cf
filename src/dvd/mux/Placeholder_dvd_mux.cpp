// placeholder: keeps the dvd/mux library non-empty until its first class lands
