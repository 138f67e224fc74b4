// Relative times for project cards and saved states.

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'} ago`;

/** How long ago a time was: "just now", "3 minutes ago", "1 month ago", "2 years ago". */
export function sinceText(ms: number | null | undefined, now: number = Date.now()): string {
  if (!ms) return 'not opened yet';
  const minutes = Math.round((now - ms) / 60_000);
  if (minutes < 2) return 'just now';
  if (minutes < 60) return `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return plural(hours, 'hour');
  const days = Math.round(hours / 24);
  if (days < 30) return plural(days, 'day');
  const months = Math.round(days / 30);
  if (months < 18) return plural(months, 'month');
  return `${Math.round(months / 12)} years ago`;
}
