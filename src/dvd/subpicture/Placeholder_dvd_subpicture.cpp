// placeholder: keeps the dvd/subpicture library non-empty until its first class lands
