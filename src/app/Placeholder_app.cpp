// placeholder: keeps the app library non-empty until its first class lands
